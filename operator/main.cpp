#include "operator/Application.h"
#include "operator/Form1.h"
#include "platform/toolkit/Process.h"
#include "platform/toolkit/Signals.h"

#include <QApplication>

int main(int argc, char** argv)
{
    platform::toolkit::Prepare_Process();
    QApplication app(argc, argv);
    Setup_Application();
    Form1 form;
    platform::toolkit::Close_On_Termination_Signals(&form);
    form.Start();
    return app.exec();
}
