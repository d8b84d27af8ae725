#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test runs with a QCoreApplication so that main-thread delivery works as in the headless modes.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
