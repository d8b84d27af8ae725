// Writes the application's icon files into an icon theme folder at build time, from the same
// drawing the running application uses, so the installed icon cannot drift from it.
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

#include "Heltor/App/Shell/ApplicationIcon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icon theme folder>\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    if (const int error = heltor::writeApplicationIconFiles(argv[1])) {
        std::fprintf(stderr, "%s: cannot write the icon files into %s: %s\n", argv[0], argv[1], std::strerror(error));
        return 1;
    }
    return 0;
}
