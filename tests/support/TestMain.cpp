// GoogleTest entry with a QApplication, so widget and serial tests share
// the real event loop. Tests run on the offscreen platform unless a display
// is asked for explicitly.
#include "tools/harness/Pump.h"

#include "tests/support/Private_Runtime.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The settings file of whoever runs the tests must not choose their
    // devices; tests that need one write it here.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QTemporaryDir runtime;   // made with mode 0700, as the folder must be
    Use_Private_Runtime_Dir(runtime);
    Default_To_Offscreen();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelmora");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
