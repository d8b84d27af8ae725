// The yardstick for start-up cost: a QCoreApplication that prints one line, built with the same
// compiler and flags as Vexlor.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::puts("hello, world");
    return 0;
}
