// GoogleTest entry for the real-display tier: a private Xvfb, the xcb
// platform, and the application set up as the program sets it up.
#include "operator/Application.h"
#include "tools/harness/Xvfb.h"

#include "tests/support/Private_Runtime.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>

// The xcb platform talks to the session bus; libdbus keeps a buffer for the
// life of the process. Read by LeakSanitizer only.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    // The settings file of whoever runs the tests must not choose their
    // devices; tests that need one write it here.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QTemporaryDir runtime;   // made with mode 0700, as the folder must be
    Use_Private_Runtime_Dir(runtime);
    // Declared before the application so it outlives the X connection.
    Xvfb_Server server;
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "desktop tests: %s\n", qPrintable(error));
        return 1;
    }
    qputenv("DISPLAY", server.Display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    Setup_Application();
    return RUN_ALL_TESTS();
}
