// What the reply check line costs per transaction, alone: the serial
// control's two notifications (a request written, a reply read) delivered to
// an attached line, against the same notifications with the line detached.
// No serial line and no event loop: only the work the line adds to the
// handler's path. The text is put on the screen later, once a frame, and is
// timed apart.

#include "check/Check_Line.h"
#include "check/Check_Text.h"
#include "platform/comm/MSComm.h"
#include "platform/toolkit/StatusLine.h"

#include "tools/harness/Measure.h"
#include "tools/harness/Pump.h"

#include <QApplication>
#include <QMainWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Default_Transactions = 200000;
constexpr int Rounds = 7;

QByteArray Frame(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(uint8_t(v)));
    return out;
}

double Ns_Per_Transaction(platform::comm::MSComm& comm, int n)
{
    const QByteArray request = Frame({ 0x03, 0x03, 0x00, 0x10, 0x00, 0x02, 0xC5, 0xEC });
    const QByteArray reply = Frame({ 0x03, 0x03, 0x04, 0x41, 0x48, 0x00, 0x00, 0x4D, 0xD9 });
    const int64_t start = Monotonic_Ns();
    for (int i = 0; i < n; ++i) {
        emit comm.Output_Written(request);
        emit comm.Input_Taken(reply);
    }
    return double(Monotonic_Ns() - start) / n;
}

} // namespace

int main(int argc, char** argv)
{
    Default_To_Offscreen();
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : Default_Transactions;
    QApplication app(argc, argv);
    QMainWindow window;
    platform::toolkit::StatusLine line;
    line.Create(&window, "check_status", check::Line_Count);
    platform::comm::MSComm comm;
    check::Check_Line check_line(comm, line);

    std::vector<double> detached, attached;
    for (int r = 0; r < Rounds; ++r) {
        check_line.Detach();
        detached.push_back(Ns_Per_Transaction(comm, n));
        check_line.Attach();
        attached.push_back(Ns_Per_Transaction(comm, n));
    }
    const auto& state = check_line.State();
    if (state.Totals().sound != int64_t(Rounds) * n) {
        std::fprintf(stderr, "check: %lld sound replies of %lld\n", (long long)state.Totals().sound,
                     (long long)Rounds * n);
        return 1;
    }
    const int64_t text_start = Monotonic_Ns();
    for (int i = 0; i < n; ++i)
        line.Set_Text(check::Line_Text(state.Last(), state.Totals()) + QString::number(i & 1));
    const double text_ns = double(Monotonic_Ns() - text_start) / n;

    std::printf("reply check line: cost per transaction (one request written, one 9-byte reply read)\n");
    std::printf("  transactions            %d x %d rounds\n", n, Rounds);
    std::printf("  detached                median %.0f ns\n", Median(detached));
    std::printf("  attached                median %.0f ns\n", Median(attached));
    std::printf("  added by the line       %.0f ns\n", Median(attached) - Median(detached));
    std::printf("  text to the widget      %.0f ns (at most once a frame, outside the handler)\n", text_ns);
    return 0;
}
