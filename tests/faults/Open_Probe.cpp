// Starts the window, clicks "开启串口" once and reports on stdout: every
// message box, whether the port opened, whether the status tick and a click
// still work afterwards, and the CPU time of one second of idle event loop.
#include "operator/Form1.h"
#include "tests/faults/Idle.h"
#include "platform/toolkit/Toolkit.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdio>

namespace tk = platform::toolkit;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelmora");
    tk::Set_MsgBox_Hook([](const tk::Msg_Request& r) {
        std::printf("BOX [%s]\n", r.text.toUtf8().constData());
        std::fflush(stdout);
        return tk::Msg_Answer::OK;
    });
    Form1 form;
    form.Start();
    QTest::mouseClick(form.Command1.Widget(), Qt::LeftButton);
    std::printf("OPEN %d\n", form.MSComm1.PortOpen() ? 1 : 0);

    form.setWindowTitle(QStringLiteral("-"));
    form.Text1.Set_Text(QStringLiteral("x"));
    const double cpu = Cpu_Seconds_In_Event_Loop(1000);
    std::printf("TICK %d\n", form.windowTitle() != QStringLiteral("-") ? 1 : 0);
    QTest::mouseClick(form.Command9.Widget(), Qt::LeftButton);
    std::printf("CLICK %d\n", form.Text1.Text().isEmpty() ? 1 : 0);
    std::printf("CPU %.3f\n", cpu);
    return 0;
}
