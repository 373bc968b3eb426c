// Preloaded into Kelmora by kelmora-bench-peers, this plays the operator as
// far as a run needs: it clicks "开启串口" and, with KELMORA_BENCH_DRIVE=poll,
// ticks 自动发送 and sets the interval field to 10. Then it stops, so that
// nothing of its own runs while the program is measured.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int Tick_Ms = 20;

class Driver : public QObject {
public:
    explicit Driver(QObject* parent) : QObject(parent)
    {
        timer_.callOnTimeout(this, &Driver::Tick);
        timer_.start(Tick_Ms);
    }

private:
    void Tick()
    {
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("Form1") && w->isVisible())
                window = w;
        }
        if (!window)
            return;
        timer_.stop();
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

    QTimer timer_;
};

void Start_Driver() { new Driver(QCoreApplication::instance()); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start_Driver)
