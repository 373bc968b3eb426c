// Opens the window on KELMORA_COM1 (the demo instrument), opens the port,
// reads a few times (once from a unit that is not there, so the check line
// has a timeout to count), polls for a while so the trend has a curve, waits
// for the check line and saves what the X server shows.
#include "operator/Form1.h"
#include "tools/harness/Pump.h"

#include <QApplication>
#include <QCheckBox>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

namespace {
constexpr int Trend_Run_Ms = 20000;
// Transactions the check line has ended.
int64_t Ended(const Form1& form)
{
    const auto& t = form.check_line->State().Totals();
    return t.sound + t.crc_errors + t.exceptions + t.timeouts + t.other_faults;
}
} // namespace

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
    const QString unit = form.Text6.Text();
    for (int i = 0; i < 4; ++i) {
        const bool absent = i == 1;
        form.Text6.Set_Text(absent ? QStringLiteral("4") : unit);
        const int64_t ended = Ended(form);
        form.Command7_Click();
        // A generous limit: the unanswered request waits for its timeout.
        if (!Pump_Until([&] { return Ended(form) > ended; }, 5000)
            || (!absent && form.Text13.Text().trimmed().size() <= 1)) {
            std::fprintf(stderr, "kelmora-shot: no reading arrived\n");
            return 1;
        }
        Pump_For(300);
    }
    // Polling for a while, so the trend has a stretch of the drifting value.
    form.Text4.Set_Text(QStringLiteral("200"));
    form.Check4.Widget()->click();
    form.Timer3_Timer();
    Pump_For(Trend_Run_Ms);
    form.Check4.Widget()->click();
    Pump_For(500);
    if (!Pump_Until([&] { return form.check_status.Text() == form.check_line->Text(); }, 3000)) {
        std::fprintf(stderr, "kelmora-shot: the check line did not show\n");
        return 1;
    }
    Pump_For(300);
    QPixmap shot = form.screen()->grabWindow(form.winId());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "kelmora-shot: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
