// main() for test binaries that need a Qt application object: the core's sockets and
// timers live on its event loop.
#include <gtest/gtest.h>

#ifdef KORVANE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
#ifdef KORVANE_TEST_WIDGETS
    // Widget tests need no screen. ctest sets the offscreen platform for every test; this
    // covers the test listing at build time and runs by hand.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
