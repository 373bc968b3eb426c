#include "Form1.h"
#include "toolkit/Signals.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kelmora"));
    Form1 form;
    platform::toolkit::Close_On_Termination_Signals(&form);
    form.Start();
    return app.exec();
}
