#include "Application.h"
#include "Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Setup_Application();
    Form1 form;
    form.Start();
    return app.exec();
}
