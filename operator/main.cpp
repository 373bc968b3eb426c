#include "Application.h"
#include "Form1.h"
#include "toolkit/Process.h"
#include "toolkit/Signals.h"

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
