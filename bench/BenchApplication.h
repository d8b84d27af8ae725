#pragma once
#include <QCoreApplication>

namespace heltor::bench {

// The one application object of a benchmark run that needs an event loop or Qt's types.
inline QCoreApplication& coreApplication() {
    if (auto* app = QCoreApplication::instance()) return *app;
    static int argc = 1;
    static char name[] = "vexlor_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

}  // namespace heltor::bench
