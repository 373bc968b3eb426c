// The window as the program runs it, signals handled as main() handles them,
// with COM1 open. Reports on stdout: "OPEN 1" once the port is open, "BOX"
// when the about box is about to open (--box), "CLOSING" when the port is
// being closed (with --slow-unload the close then takes a minute), and
// "EXIT <status>" when the event loop has ended.
#include "operator/Form1.h"
#include "platform/toolkit/Signals.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    bool box = false, slow_unload = false;
    for (int i = 1; i < argc; ++i) {
        box = box || std::strcmp(argv[i], "--box") == 0;
        slow_unload = slow_unload || std::strcmp(argv[i], "--slow-unload") == 0;
    }
    Form1 form;
    platform::toolkit::Close_On_Termination_Signals(&form);
    QObject::connect(&form.MSComm1, &platform::comm::MSComm::Open_Changed, [&](bool open) {
        if (open)
            return;
        std::printf("CLOSING\n");
        std::fflush(stdout);
        if (slow_unload)
            ::sleep(60);
    });
    form.Start();
    form.Command1_Click();
    std::printf("OPEN %d\n", form.MSComm1.PortOpen() ? 1 : 0);
    std::fflush(stdout);
    if (box) {
        QTimer::singleShot(0, &form, [&] {
            std::printf("BOX\n");
            std::fflush(stdout);
            form.guanyu_Click();
        });
    }
    const int status = app.exec();
    std::printf("EXIT %d\n", status);
    std::fflush(stdout);
    return status;
}
