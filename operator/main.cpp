#include "Application.h"
#include "Arguments.h"
#include "Form1.h"
#include "toolkit/Signals.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Setup_Application();
    const Arguments args = Parse_Arguments(QCoreApplication::arguments());
    if (!args.error.isEmpty()) {
        std::fprintf(stderr, "Kelmora: %s\n", args.error.toUtf8().constData());
        return 2;
    }
    Form1 form;
    platform::toolkit::Close_On_Termination_Signals(&form);
    form.Start();
    if (!args.record.isEmpty()) {
        // Once the window is up, so that a refusal's box has it as parent.
        QTimer::singleShot(0, &form, [&form, path = args.record] { form.readings->Start_Record(path); });
    }
    return app.exec();
}
