#include "Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kelmora"));
    Form1 form;
    form.Start();
    return app.exec();
}
