// Preloaded into Kelmora by kelmora-bench-peers, this plays the operator as
// far as a run needs: it clicks "开启串口" and, with KELMORA_BENCH_DRIVE=poll,
// ticks 自动发送 and sets the interval field to 10. Then it stops, so that
// nothing of its own runs while the program is measured.
//
// With KELMORA_BENCH_DRIVE=search it opens "查找仪器…", ticks what
// KELMORA_BENCH_SEARCH names ("BAUDS;PARITIES;STOPS;FIRST;LAST", e.g.
// "9600,1200;n,o;1;1;8"), clicks "开始" once the dialog is on the screen, and
// when the search ends writes to KELMORA_BENCH_REPORT what it took: the
// probes, the time, this process's CPU and that of the X server whose pid is
// KELMORA_BENCH_X_PID, then the dialog's rows. Only the start and the end are
// its own work; between them the program runs alone.
#include "tools/harness/Operator_Tick.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWindow>

#include <ctime>

namespace {

int64_t Now_Ns()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Every thread's time on a CPU, in ns, from the scheduler's counters.
int64_t Scheduled_Ns(const QString& pid)
{
    int64_t sum = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + t + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            sum += f.readAll().split(' ').value(0).toLongLong();
    }
    return sum;
}

struct Sample {
    int64_t at = 0, cpu = 0, server = 0;
};

class Driver : public Operator_Tick {
public:
    using Operator_Tick::Operator_Tick;

private:
    void Tick() override
    {
        if (asked_) {
            if (dialog_)
                Wait_For_Dialog();
            else
                Stop();
            return;
        }
        QWidget* const window = Shown_Form1();
        if (!window)
            return;
        for (auto* b : window->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("开启串口"))
                b->click();
        }
        const QByteArray drive = qgetenv("KELMORA_BENCH_DRIVE");
        if (drive == "poll") {
            if (auto* check = window->findChild<QCheckBox*>(QStringLiteral("Check4")))
                check->click();
            if (auto* interval = window->findChild<QLineEdit*>(QStringLiteral("Text4")))
                interval->setText(QStringLiteral("10"));
        }
        if (drive == "search" && Open_Search(window))
            return;   // ticks on until the dialog is drawn
        Stop();
    }

    bool Open_Search(QWidget* window)
    {
        auto* find = window->findChild<QPushButton*>(QStringLiteral("find_button"));
        if (!find)
            return false;
        find->click();
        asked_ = true;
        dialog_ = window->findChild<QDialog*>(QStringLiteral("find_dialog"));
        if (!dialog_)
            return false;
        const QStringList plan = QString::fromUtf8(qgetenv("KELMORA_BENCH_SEARCH")).split(QLatin1Char(';'));
        const QStringList bauds = plan.value(0).split(QLatin1Char(','));
        const QStringList parities = plan.value(1).split(QLatin1Char(','));
        const QStringList stops = plan.value(2).split(QLatin1Char(','));
        for (auto* box : dialog_->findChildren<QCheckBox*>()) {
            const QString name = box->objectName();
            if (name.startsWith(QStringLiteral("find_baud_")))
                box->setChecked(bauds.contains(name.mid(10)));
            else if (name.startsWith(QStringLiteral("find_parity_")))
                box->setChecked(parities.contains(name.mid(12)));
            else if (name.startsWith(QStringLiteral("find_stop_")) && name != QStringLiteral("find_stop_at_first"))
                box->setChecked(stops.contains(name.mid(10)));
            else if (name == QStringLiteral("find_stop_at_first"))
                box->setChecked(true);
        }
        if (auto* first = dialog_->findChild<QSpinBox*>(QStringLiteral("find_first")))
            first->setValue(plan.value(3).toInt());
        if (auto* last = dialog_->findChild<QSpinBox*>(QStringLiteral("find_last")))
            last->setValue(plan.value(4).toInt());
        return true;
    }

    // The dialog's first paint is no part of the search: start once it is
    // exposed and a few ticks have let it settle.
    void Wait_For_Dialog()
    {
        QWindow* const w = dialog_->windowHandle();
        if (!w || !w->isExposed() || ++settled_ < Settle_Ticks)
            return;
        Stop();
        start_ = dialog_->findChild<QPushButton*>(QStringLiteral("find_start"));
        if (!start_)
            return;
        start_->installEventFilter(this);
        // A line for whoever watches the report, to profile from here on.
        QFile f(QFile::decodeName(qgetenv("KELMORA_BENCH_REPORT")));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write("start\n");
        f.close();
        begin_ = Take_Sample();
        started_ = true;
        start_->click();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // "开始" is enabled again as the search ends; the dialog's last
        // progress line is set right after, so read it a turn later.
        if (started_ && watched == start_ && event->type() == QEvent::EnabledChange && start_->isEnabled()) {
            started_ = false;
            end_ = Take_Sample();
            QMetaObject::invokeMethod(this, [this] { Report(); }, Qt::QueuedConnection);
        }
        return false;
    }

    Sample Take_Sample() const
    {
        Sample s;
        s.at = Now_Ns();
        s.cpu = Scheduled_Ns(QStringLiteral("self"));
        const QByteArray server = qgetenv("KELMORA_BENCH_X_PID");
        s.server = server.isEmpty() ? 0 : Scheduled_Ns(QString::fromLatin1(server));
        return s;
    }

    void Report()
    {
        QFile f(QFile::decodeName(qgetenv("KELMORA_BENCH_REPORT")));
        if (!dialog_ || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        QByteArray out;
        const auto* progress = dialog_->findChild<QProgressBar*>(QStringLiteral("find_progress"));
        out += "probes " + QByteArray::number(progress ? progress->value() : -1) + " of "
            + QByteArray::number(progress ? progress->maximum() : -1) + "\n";
        out += "ns " + QByteArray::number(end_.at - begin_.at) + " cpu " + QByteArray::number(end_.cpu - begin_.cpu)
            + " server " + QByteArray::number(end_.server - begin_.server) + "\n";
        if (const auto* table = dialog_->findChild<QTableWidget*>(QStringLiteral("find_results"))) {
            for (int r = 0; r < table->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < 5; ++c)
                    cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
                out += "row " + cells.join(QLatin1Char('\t')).toUtf8() + "\n";
            }
        }
        out += "end\n";
        f.write(out);
    }

    static constexpr int Settle_Ticks = 10;
    QPointer<QDialog> dialog_;
    QPointer<QPushButton> start_;
    int settled_ = 0;
    bool asked_ = false;
    bool started_ = false;
    Sample begin_, end_;
};

void Start_Driver() { new Driver(QCoreApplication::instance()); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start_Driver)
