#pragma once
#include <QString>

#include <ostream>

// Failures print texts as texts. GoogleTest finds it beside QString, in the global namespace.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
