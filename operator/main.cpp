#include "operator/Application.h"
#include "operator/Command_Line.h"
#include "operator/Form1.h"
#include "platform/comm/DeviceMap.h"
#include "platform/toolkit/Display_Platform.h"
#include "platform/toolkit/Process.h"
#include "platform/toolkit/Signals.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {

int Print(std::FILE* to, const QString& text, int status)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    // Help sent into a full disk or a closed pipe is no success.
    return std::fflush(to) == 0 || status != 0 ? status : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    // Before the application: help and errors need no display.
    const Command_Line command = Parse_Command_Line(arguments);
    switch (command.action) {
    case Command_Line::Action::Help: return Print(stdout, Usage_Text(), 0);
    case Command_Line::Action::Version: return Print(stdout, Version_Text(), 0);
    case Command_Line::Action::Usage_Error:
        return Print(stderr, QStringLiteral("Kelmora: %1\n\n%2").arg(command.problem, Usage_Text()), 2);
    case Command_Line::Action::Run: break;
    }
    platform::comm::Set_Command_Line_Device_Name(1, command.com1);
    platform::comm::Set_Command_Line_Device_Name(2, command.com2);
    Set_Port_Line_Options(1, command.com1_line);
    Set_Port_Line_Options(2, command.com2_line);
    platform::toolkit::Choose_Display_Platform(command.qt_platform);
    platform::toolkit::Choose_Event_Dispatcher(command.qt_platform_theme);

    // QApplication keeps argc and argv for its whole life.
    std::vector<QByteArray> qt_args { QByteArray(argv[0]) };
    for (const QString& a : command.qt_arguments)
        qt_args.push_back(a.toLocal8Bit());
    std::vector<char*> qt_argv;
    for (QByteArray& a : qt_args)
        qt_argv.push_back(a.data());
    qt_argv.push_back(nullptr);
    int qt_argc = int(qt_args.size());

    platform::toolkit::Prepare_Process();
    QApplication app(qt_argc, qt_argv.data());
    Setup_Application();
    Form1 form;
    platform::toolkit::Close_On_Termination_Signals(&form);
    form.Start();
    if (!command.record_path.isEmpty()) {
        // Once the window is up, so that a refusal's box has it as parent;
        // a relative name is taken from the folder the program started in.
        QByteArray name = command.record_path;
        if (!name.startsWith('/'))
            name = platform::comm::Start_Directory_Name() + '/' + name;
        QTimer::singleShot(0, &form, [&form, name] { form.readings->Start_Record(name); });
    }
    return app.exec();
}
