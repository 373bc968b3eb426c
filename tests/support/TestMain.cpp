// GoogleTest entry with a QApplication, so widget and serial tests share
// the real event loop. Tests run on the offscreen platform unless a display
// is asked for explicitly.
#include "tools/harness/Pump.h"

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
    Default_To_Offscreen();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelmora");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
