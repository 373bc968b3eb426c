// Overhead of one manual transaction: from the moment the instrument has
// written the last reply byte into the pty to the moment Text13 shows the
// decoded value. A real Form1 on the offscreen platform; the instrument is
// a thread on the master side answering each request with 03 03 04 <float> <crc>.
// The next request goes out once the window has repainted after the reading:
// on a real line the next reply is at least 5 ms away, and the repaint the
// reading caused belongs to the transaction before.
// Usage: kelmora-bench-overhead [TRANSACTIONS] [--without-line]; the option
// detaches the reply check line, to measure what watching costs.

#include "tools/harness/Form_Harness.h"
#include "tools/harness/Measure.h"
#include "tools/harness/Reading_Instrument.h"
#include "tools/harness/Pump.h"
#include "platform/text/Text.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {


constexpr int Default_Transactions = 1000;
constexpr int Warm_Up = 20;              // the first conversion loads Tindral
constexpr int Request_Size = Reading_Instrument::Request_Size;
constexpr int Reply_Size = Reading_Instrument::Reply_Size;
constexpr int Stall_Limit_Ms = 5000;

// The line's own time for one transaction: request and reply on the wire
// plus the silence that ends each frame (3.5 characters, or 1.75 ms fixed
// above 19200 baud), at 10 bits a character.
double Line_Minimum_Ms(int baud)
{
    const double char_ms = 10.0 * 1000.0 / baud;
    const double silence_ms = baud > 19200 ? 1.75 : 3.5 * char_ms;
    return (Request_Size + Reply_Size) * char_ms + 2 * silence_ms;
}

// Runs a function behind the events already queued at low priority, such as
// the window's repaint.
class Low_Priority_Call : public QObject {
public:
    explicit Low_Priority_Call(std::function<void()> f) : f_(std::move(f)) {}
    void Post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority); }
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        f_();
        return true;
    }

private:
    std::function<void()> f_;
};

} // namespace

int main(int argc, char** argv)
{
    Default_To_Offscreen();
    int measured = Default_Transactions;
    bool with_line = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--without-line") == 0)
            with_line = false;
        else
            measured = std::max(1, std::atoi(argv[i]));
    }
    const int total = measured + Warm_Up;

    QApplication app(argc, argv);
    Form_Harness harness;
    harness.Tell_Boxes("overhead");
    harness.Open_Window();
    Form1& form = *harness.form;
    Reading_Instrument inst;
    inst.master = harness.com1->Master_Fd();
    inst.who = "overhead";
    inst.write_ns.assign(size_t(total), 0);
    if (!with_line)
        form.check_line->Detach();
    if (!harness.Open_Port()) {
        std::fprintf(stderr, "overhead: could not open %s\n", harness.com1->Slave_Path().c_str());
        return 1;
    }

    // Where the time goes: reply written -> OnComm entered -> Text13 changed.
    std::vector<int64_t> to_handler, to_text;
    to_handler.reserve(size_t(measured));
    to_text.reserve(size_t(measured));
    int64_t handler_ns = 0;
    auto handler = form.MSComm1.OnComm;
    form.MSComm1.OnComm = [&] {
        if (handler_ns == 0)
            handler_ns = Monotonic_Ns();
        handler();
    };

    std::thread instrument([&] { inst.Run(); });

    int current = 0;
    QString expected = platform::text::Float_To_Text(Reading_Instrument::Value_For(0));
    auto* text13 = qobject_cast<QLineEdit*>(form.Text13.Widget());
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(Stall_Limit_Ms);
    QObject::connect(&stall, &QTimer::timeout, &app, [&] {
        std::fprintf(stderr, "overhead: no reading for transaction %d after %d ms\n", current, Stall_Limit_Ms);
        app.exit(1);
    });
    auto send = [&] {
        handler_ns = 0;
        stall.start();
        form.Command7_Click();
    };
    Low_Priority_Call next_send(send);
    QObject::connect(text13, &QLineEdit::textChanged, &app, [&](const QString& text) {
        const int64_t shown = Monotonic_Ns();
        if (text != expected)
            return;
        // The instrument publishes its timestamp just after its write returns.
        while (inst.replies.load(std::memory_order_acquire) <= current)
            std::this_thread::yield();
        const int64_t written = inst.write_ns[size_t(current)];
        if (current >= Warm_Up) {
            to_text.push_back(shown - written);
            to_handler.push_back(handler_ns - written);
        }
        ++current;
        if (current == total) {
            stall.stop();
            app.exit(0);
            return;
        }
        expected = platform::text::Float_To_Text(Reading_Instrument::Value_For(current));
        next_send.Post();
    });

    QMetaObject::invokeMethod(&app, send, Qt::QueuedConnection);
    const int rc = app.exec();
    inst.stop = true;
    instrument.join();
    if (rc != 0)
        return rc;

    std::printf("overhead per transaction: reply written into the pty -> Text13 shows the value\n");
    std::printf("  transactions            %d (after %d warm-up)\n", measured, Warm_Up);
    std::printf("  reply check line        %s\n", with_line ? "attached" : "detached");
    std::printf("  median                  %.3f ms\n", Percentile_Ms(to_text, 0.5));
    std::printf("  p99                     %.3f ms\n", Percentile_Ms(to_text, 0.99));
    std::printf("  max                     %.3f ms\n", Percentile_Ms(to_text, 1.0));
    std::printf("  of which to OnComm      median %.3f ms, p99 %.3f ms\n", Percentile_Ms(to_handler, 0.5),
                Percentile_Ms(to_handler, 0.99));
    std::printf("  message boxes           %d\n", harness.boxes_told);
    for (int baud : { 9600, 115200 }) {
        const double line = Line_Minimum_Ms(baud);
        std::printf("  line minimum at %6d   %.1f ms (median overhead is %.1f %% of it)\n", baud, line,
                    100.0 * Percentile_Ms(to_text, 0.5) / line);
    }
    form.MSComm1.OnComm = handler;
    return 0;
}
