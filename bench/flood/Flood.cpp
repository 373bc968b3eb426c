// Flood: a steady stream into COM1 while a box holds the serial events back.
// A writer thread on the pty master sends RATE bytes/s in 1 ms slices; after
// a short warm-up the about box opens and stays open for HOLD seconds (the
// box hook runs a nested event loop, as a real box's exec does). Prints the
// resident size before, during and after, the bytes the control dropped, and
// how long after the box closes the first status tick runs.
//
//   kelmora-bench-flood [HOLD_S [RATE]]     defaults: 60 s, 1048576 bytes/s

#include "tools/harness/Form_Harness.h"
#include "tools/harness/Measure.h"
#include "tools/harness/Pump.h"
#include "tools/harness/Paced_Writer.h"
#include "operator/Strings.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tk = platform::toolkit;

namespace {

constexpr int Warm_Up_Ms = 2000;
constexpr int Sample_Ms = 10000;
constexpr int After_Ms = 5000;

} // namespace

int main(int argc, char** argv)
{
    Default_To_Offscreen();
    const int hold_s = argc > 1 ? std::atoi(argv[1]) : 60;
    const int64_t rate = argc > 2 ? std::atoll(argv[2]) : 1048576;
    QApplication app(argc, argv);
    Form_Harness harness;
    harness.record_boxes = false;

    int other_boxes = 0;
    int64_t dismissed_ns = 0;
    bool holding = false;
    Form1* form_ptr = nullptr;
    Paced_Writer* writer_ptr = nullptr;
    int64_t refused_at_open = 0, refused_in_box = 0;
    harness.on_box = [&](const tk::Msg_Request& r) {
        if (r.text != strings::About_Text || holding) {
            ++other_boxes;
            return;
        }
        holding = true;
        refused_at_open = writer_ptr->Refused_Bytes();
        std::printf("rss_box_opened_kB %ld\n", Status_Kb("VmRSS"));
        for (int held = 0; held < hold_s * 1000; held += Sample_Ms) {
            Wait_In_Loop(std::min(Sample_Ms, hold_s * 1000 - held));
            std::printf("rss_box_open_%ds_kB %ld\n", (held + std::min(Sample_Ms, hold_s * 1000 - held)) / 1000,
                        Status_Kb("VmRSS"));
            std::fflush(stdout);
        }
        form_ptr->setWindowTitle(QStringLiteral("-"));
        refused_in_box = writer_ptr->Refused_Bytes() - refused_at_open;
        dismissed_ns = Monotonic_Ns();
        holding = false;
    };

    if (!harness.Open_Window_And_Port("flood"))
        return 1;
    Form1& form = *harness.form;
    form_ptr = &form;
    std::printf("rate_bytes_per_s %lld\nhold_s %d\nin_buffer_size %lld\n", (long long)rate, hold_s,
                (long long)form.MSComm1.InBufferSize());
    std::printf("rss_start_kB %ld\n", Status_Kb("VmRSS"));

    Paced_Writer writer(harness.com1->Master_Fd(), Paced_Writer::Refused::Drop);
    writer.Start(rate);
    writer_ptr = &writer;
    Wait_In_Loop(Warm_Up_Ms);
    std::printf("rss_before_box_kB %ld\n", Status_Kb("VmRSS"));
    std::fflush(stdout);

    // Every status tick rewrites the title; the first ticks after the box
    // closes show how soon the window answers and whether it keeps answering.
    std::vector<int64_t> ticks;
    QObject::connect(&form, &QWidget::windowTitleChanged, [&](const QString& t) {
        if (dismissed_ns && t != QStringLiteral("-") && ticks.size() < 5)
            ticks.push_back(Monotonic_Ns());
    });
    int64_t loop_free_ns = 0;
    form.guanyu_Click();
    QTimer::singleShot(0, [&] { loop_free_ns = Monotonic_Ns(); });
    const long rss_dismissed = Status_Kb("VmRSS");
    Wait_In_Loop(After_Ms);
    const long rss_after = Status_Kb("VmRSS");
    writer.Stop();
    Wait_In_Loop(1000);

    std::printf("rss_at_dismiss_kB %ld\n", rss_dismissed);
    std::printf("rss_%ds_after_dismiss_kB %ld\n", After_Ms / 1000, rss_after);
    std::printf("rss_stream_stopped_kB %ld\n", Status_Kb("VmRSS"));
    std::printf("rss_peak_kB %ld\n", Status_Kb("VmHWM"));
    if (loop_free_ns)
        std::printf("posted_event_after_dismiss_ms %.1f\n", double(loop_free_ns - dismissed_ns) / 1e6);
    for (size_t i = 0; i < ticks.size(); ++i)
        std::printf("tick_%zu_after_dismiss_ms %.1f\n", i + 1, double(ticks[i] - dismissed_ns) / 1e6);
    if (ticks.empty())
        std::printf("tick_1_after_dismiss_ms none within %d ms\n", After_Ms);
    std::printf("bytes_refused_by_line_while_box_open %lld\n", (long long)refused_in_box);
    std::printf("bytes_written %lld\nbytes_refused_by_line %lld\nbytes_dropped_by_control %lld\n",
                (long long)writer.Written(), (long long)writer.Refused_Bytes(), (long long)form.MSComm1.Dropped_Count());
    std::printf("other_boxes %d\n", other_boxes);
    harness.Close_Window();
    return 0;
}
