#include <QApplication>
#include <gtest/gtest.h>

// Tests that need the main loop spin it themselves; the application object
// must exist before any Qt service is touched.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("quib-tests");
    QCoreApplication::setApplicationName("quib-tests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
