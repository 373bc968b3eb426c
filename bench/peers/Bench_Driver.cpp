// Preloaded into Kelmora by kelmora-bench-peers, this plays the operator as
// far as a run needs: it clicks "开启串口" and, with KELMORA_BENCH_DRIVE=poll,
// ticks 自动发送 and sets the interval field to 10. Then it stops, so that
// nothing of its own runs while the program is measured.
#include "tools/harness/Operator_Tick.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

class Driver : public Operator_Tick {
public:
    using Operator_Tick::Operator_Tick;

private:
    void Tick() override
    {
        QWidget* const window = Shown_Form1();
        if (!window)
            return;
        Stop();
        for (auto* b : window->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("开启串口"))
                b->click();
        }
        if (qgetenv("KELMORA_BENCH_DRIVE") == "poll") {
            if (auto* check = window->findChild<QCheckBox*>(QStringLiteral("Check4")))
                check->click();
            if (auto* interval = window->findChild<QLineEdit*>(QStringLiteral("Text4")))
                interval->setText(QStringLiteral("10"));
        }
    }
};

void Start_Driver() { new Driver(QCoreApplication::instance()); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start_Driver)
