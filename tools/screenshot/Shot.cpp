// Opens the window on KELMORA_COM1 (the demo instrument), opens the port,
// sends one request, waits for the reading and saves what the X server shows.
#include "Form1.h"
#include "Pump.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelmora-shot OUTPUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    Form1 form;
    form.Start();
    form.Command1_Click();
    if (!form.MSComm1.PortOpen()) {
        std::fprintf(stderr, "kelmora-shot: could not open %s\n", qPrintable(form.MSComm1.Device_Path()));
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        form.Command7_Click();
        if (!Pump_Until([&] { return form.Text13.Text().trimmed().size() > 1; }, 3000)) {
            std::fprintf(stderr, "kelmora-shot: no reading arrived\n");
            return 1;
        }
        Pump_For(300);
    }
    Pump_For(300);
    QPixmap shot = form.screen()->grabWindow(form.winId());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "kelmora-shot: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
