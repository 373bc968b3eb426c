// The check line through the real window: requests from its send button or
// its timer, replies played by the test on the other end of a pseudo-terminal.
#include "tests/check/Check_Fixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using Check_Window = Check_Fixture;
using namespace std::chrono_literals;

struct Window_Case {
    const char* what;
    Fields request;
    std::vector<QByteArray> reads;   // each put on the line once the last was read
    const char* verdict;
    int length;
    int64_t unsolicited;             // bytes of this case outside the transaction
};

const Fields Write_Register { .function = "6", .count_hi = "12", .count_lo = "34" };

TEST_F(Check_Window, EveryVerdictAsTheLineShowsIt)
{
    const QByteArray sound = Read_Reply(3, 3, 2);
    const Window_Case cases[] = {
        { "sound reply", {}, { sound }, "正常", 9, 0 },
        { "bad CRC", {}, { Bad_Crc(sound) }, "CRC错误", 9, 0 },
        { "exception 01", {}, { Exception_Reply(3, 3, 0x01) }, "异常 01 非法功能", 5, 0 },
        { "exception 02", {}, { Exception_Reply(3, 3, 0x02) }, "异常 02 非法数据地址", 5, 0 },
        { "exception 03", {}, { Exception_Reply(3, 3, 0x03) }, "异常 03 非法数据值", 5, 0 },
        { "exception 04", {}, { Exception_Reply(3, 3, 0x04) }, "异常 04 从站设备故障", 5, 0 },
        { "exception 05", {}, { Exception_Reply(3, 3, 0x05) }, "异常 05 确认", 5, 0 },
        { "exception 06", {}, { Exception_Reply(3, 3, 0x06) }, "异常 06 从站设备忙", 5, 0 },
        { "exception 08", {}, { Exception_Reply(3, 3, 0x08) }, "异常 08 存储奇偶性差错", 5, 0 },
        { "exception 0A", {}, { Exception_Reply(3, 3, 0x0A) }, "异常 0A 网关路径不可用", 5, 0 },
        { "exception 0B", {}, { Exception_Reply(3, 3, 0x0B) }, "异常 0B 网关目标设备无响应", 5, 0 },
        { "exception without a name", {}, { Exception_Reply(3, 3, 0x0C) }, "异常 0C", 5, 0 },
        { "another slave's address", {}, { Read_Reply(4, 3, 2) }, "地址不符", 9, 0 },
        { "another function code, ended by the silence", {}, { Read_Reply(3, 4, 2) }, "功能码不符", 9, 0 },
        { "a short reply that stops, ended by the timeout", {}, { sound.left(6) }, "不完整", 6, 0 },
        { "a reply of more registers than asked", {}, { Read_Reply(3, 3, 3) }, "长度不符", 11, 0 },
        { "bytes after a sound reply", {}, { sound + Bytes({ 0xAA, 0x55 }) }, "正常", 9, 2 },
        { "a reply split over three reads", {}, { sound.left(2), sound.mid(2, 4), sound.mid(6) }, "正常", 9, 0 },
        { "a read of four registers", { .reg_lo = "20", .count_lo = "4" }, { Read_Reply(3, 3, 4) }, "正常", 13, 0 },
        { "a write echoed, ended by the silence", Write_Register, { Request_Of(Write_Register) }, "正常", 8, 0 },
        { "no reply at all", {}, {}, "超时", 0, 0 },
    };
    Open_Port();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t before = Ended();
        const int64_t unsolicited = Totals().unsolicited;
        Send_Fields(c.request);
        for (const auto& r : c.reads)
            Feed(r);
        Await_End(before);
        EXPECT_EQ(Ended(), before + 1);
        EXPECT_FALSE(State().Open());
        ASSERT_TRUE(State().Last());
        EXPECT_EQ(check::Verdict_Text(State().Last()->judgement).toStdString(), c.verdict);
        EXPECT_EQ(State().Last()->length, c.length);
        EXPECT_EQ(Totals().unsolicited - unsolicited, c.unsolicited);
        QString head = QStringLiteral("上次：") + QString::fromUtf8(c.verdict);
        if (c.length > 0)
            head += QStringLiteral("，%1 字节，").arg(c.length);
        EXPECT_TRUE(Shown_Line(0).startsWith(head)) << Shown_Line(0).toStdString();
        EXPECT_EQ(State().Last()->response_ns.has_value(), c.length > 0);
    }
    EXPECT_EQ(Totals().requests, int64_t(std::size(cases)));
}

TEST_F(Check_Window, ResponseTimeRunsFromTheEndOfTheWrite)
{
    Open_Port();
    constexpr auto Answer_After = 60ms;
    for (int i = 0; i < 3; ++i) {
        const int64_t before = Ended();
        Send_Fields({});
        // The program wrote before the test could read the request: the
        // reply is at least this far behind the end of the write.
        std::this_thread::sleep_for(Answer_After);
        Feed(Read_Reply(3, 3, 2));
        Await_End(before);
        ASSERT_TRUE(State().Last()->response_ns);
        EXPECT_GE(*State().Last()->response_ns, std::chrono::nanoseconds(Answer_After).count());
    }
    const auto& t = Totals();
    EXPECT_EQ(t.sound, 3);
    EXPECT_GE(t.min_ns, std::chrono::nanoseconds(Answer_After).count());
    EXPECT_LE(t.min_ns, t.sum_ns / t.sound);
    EXPECT_LE(t.sum_ns / t.sound, t.max_ns);
    EXPECT_EQ(Shown_Line(1), QStringLiteral("正常响应时间：最小 %1 ms，平均 %2 ms，最大 %3 ms")
                                 .arg(check::Ms_Text(t.min_ns), check::Ms_Text(t.sum_ns / 3), check::Ms_Text(t.max_ns)));
}

TEST_F(Check_Window, CountersAfterAMixedRun)
{
    Open_Port();
    Feed(Bytes({ 7 }));   // unsolicited: no request yet
    const QByteArray sound = Read_Reply(3, 3, 2);
    const std::vector<QByteArray> replies = {
        sound, Bad_Crc(sound), sound, Exception_Reply(3, 3, 2), Read_Reply(9, 3, 2), sound.left(3), {},
        sound + Bytes({ 0x10, 0x20 }), Read_Reply(3, 3, 1),
    };
    for (const auto& r : replies) {
        const int64_t before = Ended();
        Send_Fields({});
        if (!r.isEmpty())
            Feed(r);
        Await_End(before);
    }
    const auto& t = Totals();
    EXPECT_EQ(t.requests, 9);
    EXPECT_EQ(t.sound, 3);
    EXPECT_EQ(t.crc_errors, 1);
    EXPECT_EQ(t.exceptions, 1);
    EXPECT_EQ(t.timeouts, 2);
    EXPECT_EQ(t.other_faults, 2);
    EXPECT_EQ(t.unsolicited, 3);
    EXPECT_EQ(Shown_Line(2).toStdString(),
              "请求 9  正常 3  CRC错误 1  异常 1  超时/不完整 2  其他错误 2  未请求字节 3");
    EXPECT_TRUE(Shown_Line(0).startsWith(QStringLiteral("上次：长度不符，7 字节，"))) << Shown_Line(0).toStdString();
}

TEST_F(Check_Window, OnlyOpeningThePortStartsTheCountersAgain)
{
    const QString zero = QStringLiteral(
        "上次：无\n正常响应时间：无\n请求 0  正常 0  CRC错误 0  异常 0  超时/不完整 0  其他错误 0  未请求字节 0");
    EXPECT_EQ(form->check_status.Text(), zero);
    Open_Port();
    auto traffic = [&] {
        const int64_t before = Ended();
        Send_Fields({});
        Feed(Read_Reply(3, 3, 2) + Bytes({ 1 }));
        Await_End(before);
    };
    traffic();
    const check::Counters after = Totals();
    ASSERT_EQ(after.requests, 1);

    form->Command9_Click();   // clearing the window
    form->clearwin_Click();
    form->Check4.Widget()->click();
    form->Check4.Widget()->click();
    form->Command19_Click();  // closing the port
    ASSERT_FALSE(form->MSComm1.PortOpen());
    form->Command7_Click();   // a send on a closed port writes nothing
    Pump_For(Settle_Ms);
    EXPECT_EQ(Totals(), after);

    form->Command1_Click();
    ASSERT_TRUE(form->MSComm1.PortOpen());
    Await_Shown();
    EXPECT_EQ(Totals(), check::Counters {});
    EXPECT_EQ(form->check_status.Text(), zero);

    // A new baud rate opens the port again, and so starts them again too.
    traffic();
    ASSERT_EQ(Totals().requests, 1);
    form->bt_Click(9);
    ASSERT_TRUE(form->MSComm1.PortOpen());
    Await_Shown();
    EXPECT_EQ(form->check_status.Text(), zero);
    EXPECT_TRUE(boxes.empty());
}

// Answers each request `delay` after it came, in order, from a thread of its own.
class Late_Instrument {
public:
    Late_Instrument(int master, std::chrono::milliseconds delay) : master_(master), delay_(delay)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~Late_Instrument()
    {
        stop_ = true;
        thread_.join();
    }
    int Requests() const { return requests_; }
    int Replies() const { return replies_; }
    int64_t Bytes_Written() const { return written_; }
    // Replies written after a later request had already come.
    int Straddling() const { return straddling_; }

private:
    void Run()
    {
        using Clock = std::chrono::steady_clock;
        std::vector<Clock::time_point> due;
        QByteArray pending;
        const QByteArray reply = Read_Reply(3, 3, 2);
        while (!stop_) {
            pollfd p { master_, POLLIN, 0 };
            if (::poll(&p, 1, 1) > 0) {
                char buf[256];
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0)
                    pending.append(buf, int(n));
                while (pending.size() >= 8) {
                    pending.remove(0, 8);
                    due.push_back(Clock::now() + delay_);
                    ++requests_;
                }
            }
            while (replies_ < int(due.size()) && Clock::now() >= due[size_t(replies_)]) {
                if (::write(master_, reply.constData(), size_t(reply.size())) == reply.size())
                    written_ += reply.size();
                if (int(due.size()) > replies_ + 1)
                    ++straddling_;
                ++replies_;
            }
        }
    }

    int master_;
    std::chrono::milliseconds delay_;
    std::atomic<bool> stop_ { false };
    std::atomic<int> requests_ { 0 };
    std::atomic<int> replies_ { 0 };
    std::atomic<int> straddling_ { 0 };
    std::atomic<int64_t> written_ { 0 };
    std::thread thread_;
};

TEST_F(Check_Window, AutomaticSendingAgainstALateInstrumentLosesNothing)
{
    Open_Port();
    Late_Instrument instrument(com1->Master_Fd(), 25ms);
    form->Text4.Set_Text(QStringLiteral("10"));
    form->Check4.Widget()->click();
    ASSERT_TRUE(form->Timer3.Enabled());
    // The first tick comes after the designed 2000 ms.
    ASSERT_TRUE(Pump_Until([&] { return form->fasong_num >= 40; }, 30000));
    form->Check4.Widget()->click();
    ASSERT_FALSE(form->Timer3.Enabled());
    const int sent = form->fasong_num;
    ASSERT_TRUE(Pump_Until([&] { return instrument.Replies() == sent; }, Limit_Ms))
        << instrument.Replies() << " replies to " << sent << " requests";
    // Every byte written is read, and the last transaction ends.
    ASSERT_TRUE(Pump_Until([&] {
        return !State().Open() && Totals().framed + Totals().unsolicited == instrument.Bytes_Written();
    }, Limit_Ms)) << Totals().framed << " + " << Totals().unsolicited << " of " << instrument.Bytes_Written();
    Await_Shown();

    EXPECT_GT(instrument.Straddling(), 0) << "no reply came after the next request";
    const auto& t = Totals();
    EXPECT_EQ(t.requests, sent);
    EXPECT_EQ(Ended(), sent);
    EXPECT_GE(t.sound, 1);
    // Only whole sound replies were sent; where one lands is the line's
    // business, but no exception can come of them.
    EXPECT_EQ(t.exceptions, 0) << form->check_status.Text().toStdString();
    EXPECT_TRUE(boxes.empty());
}

// The instrument is slower than the polling: each reply begins after the
// next request went out. At 1200 baud that request needs 105 ms before an
// instrument could begin to answer it, so a reply 30 ms after it is still
// the one to the request before.
TEST_F(Check_Window, OverlappingTransactionsKeepEachReplyWithItsRequest)
{
    Open_Port();
    form->bt_Click(2);   // 1200 baud
    ASSERT_TRUE(form->MSComm1.PortOpen());
    constexpr auto Delay = 130ms;
    Late_Instrument instrument(com1->Master_Fd(), Delay);
    form->Text4.Set_Text(QStringLiteral("100"));
    form->Check4.Widget()->click();
    ASSERT_TRUE(Pump_Until([&] { return form->fasong_num >= 12; }, 30000));
    form->Check4.Widget()->click();
    const int sent = form->fasong_num;
    ASSERT_TRUE(Pump_Until([&] { return instrument.Replies() == sent; }, Limit_Ms));
    ASSERT_TRUE(Pump_Until([&] { return !State().Open(); }, Limit_Ms));
    Await_Shown();

    EXPECT_GT(instrument.Straddling(), 0) << "no reply came after the next request";
    const auto& t = Totals();
    EXPECT_EQ(t.requests, sent);
    EXPECT_EQ(t.sound, sent) << form->check_status.Text().toStdString();
    EXPECT_EQ(t.timeouts, 0);
    EXPECT_EQ(t.unsolicited, 0);
    // A reply is timed from its own request, which went out before it: from
    // the next one it would take Delay - 100 ms. The window's clock starts
    // when its write has returned, which on a busy machine can be a few
    // milliseconds after the instrument had the request.
    EXPECT_GT(t.min_ns, std::chrono::nanoseconds(Delay - 50ms).count());
    EXPECT_FALSE(form->check_status.Text().contains(QStringLiteral(" 0.0 ms")));
    EXPECT_TRUE(boxes.empty());
}

// At 300 baud the next request takes 293 ms on the line and an instrument
// must then stay silent for 3.5 characters (128 ms) before it may answer
// it: a reply 340 ms after it, inside that silence, is the earlier
// request's, and the next one's own reply follows.
TEST_F(Check_Window, AReplyInsideTheNextRequestsSilenceIsTheEarlierRequests)
{
    Open_Port();
    form->bt_Click(0);   // 300 baud
    ASSERT_TRUE(form->MSComm1.PortOpen());
    const QByteArray reply = Read_Reply(3, 3, 2);
    const int64_t before = Ended();
    Send_Fields({});
    Send_Fields({});
    const auto next_request = std::chrono::steady_clock::now();
    ASSERT_TRUE(Pump_Until([&] { return std::chrono::steady_clock::now() - next_request >= 340ms; }, Limit_Ms));
    Feed(reply);
    Await_End(before);
    ASSERT_TRUE(State().Last());
    EXPECT_EQ(check::Verdict_Text(State().Last()->judgement).toStdString(), "正常");
    ASSERT_TRUE(State().Last()->response_ns);
    EXPECT_GE(*State().Last()->response_ns, std::chrono::nanoseconds(340ms).count()) << "timed from the next request";
    EXPECT_TRUE(State().Open()) << "the next request no longer waits for its reply";
    Feed(reply);
    Await_End(before + 1);
    const auto& t = Totals();
    EXPECT_EQ(t.sound, 2);
    EXPECT_EQ(t.timeouts, 0);
    EXPECT_EQ(t.other_faults, 0);
    EXPECT_EQ(t.unsolicited, 0);
}

// The reply is already on the line, unread, when the next request is
// written: it is the earlier request's, and the next one's own reply
// follows it.
TEST_F(Check_Window, ReplyWaitingAtTheNextWriteIsTheEarlierRequests)
{
    Open_Port();
    const QByteArray reply = Read_Reply(3, 3, 2);
    Send_Fields({});
    com1->Write(reply);
    // Waited for without running the event loop, so the window reads nothing.
    for (int i = 0; i < Limit_Ms && form->MSComm1.Waiting_Count() < reply.size(); ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(form->MSComm1.Waiting_Count(), reply.size());
    const int64_t before = Ended();
    Send_Fields({});   // written before the window read the reply
    ASSERT_TRUE(Pump_Until([&] { return Ended() > before; }, Limit_Ms));
    ASSERT_TRUE(State().Last());
    const check::Outcome first = *State().Last();
    EXPECT_EQ(check::Verdict_Text(first.judgement).toStdString(), "正常");
    ASSERT_TRUE(first.response_ns);
    EXPECT_NE(check::Ms_Text(*first.response_ns), QStringLiteral("0.0"));
    EXPECT_TRUE(State().Open()) << "the second request is still waiting";
    std::this_thread::sleep_for(5ms);
    Feed(reply);
    Await_End(before + 1);
    ASSERT_TRUE(State().Last()->response_ns);
    EXPECT_GE(*State().Last()->response_ns, std::chrono::nanoseconds(5ms).count());
    const auto& t = Totals();
    EXPECT_EQ(t.sound, 2);
    EXPECT_EQ(t.timeouts, 0);
    EXPECT_EQ(t.unsolicited, 0);
}

TEST_F(Check_Window, LineSitsUnderTheDesignAndCanBeCopied)
{
    QLabel* label = form->check_status.Widget();
    const QRect client(form->centralWidget()->mapTo(form.get(), QPoint(0, 0)), form->centralWidget()->size());
    const QRect line(label->mapTo(form.get(), QPoint(0, 0)), label->size());
    EXPECT_GE(line.top(), client.bottom());
    EXPECT_LE(line.bottom(), form->height());
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(label->font().family(), form->font().family());
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(label->focusPolicy() & Qt::TabFocus, 0) << "the line must not join the tab chain";

    // Selected and copied as the operator would: all of it, then Ctrl+C.
    QGuiApplication::clipboard()->clear();
    label->setFocus();
    label->setSelection(0, int(label->text().size()));
    ASSERT_TRUE(label->hasSelectedText());
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), form->check_status.Text());
}

} // namespace

namespace {

// The longest texts fit the line's width for counts of up to six digits
// (errors up to five); longer ones are cut at the edge, and the fixed window
// never grows for a text.
TEST_F(Check_Window, LongestTextsFitTheLine)
{
    check::Counters big;
    big.requests = big.sound = 999999;
    big.crc_errors = big.exceptions = big.timeouts = big.other_faults = 99999;
    big.unsolicited = 999999;
    big.min_ns = big.max_ns = 999'900'000;
    big.sum_ns = big.max_ns * big.sound;
    const check::Outcome longest { { check::Verdict::Exception, 0x0B }, 256, 999'900'000, {}, {}, 0 };
    QLabel* label = form->check_status.Widget();
    const QFontMetrics fm(label->font());
    const int room = label->contentsRect().width();
    for (const QString& line : check::Line_Text(longest, big).split(QLatin1Char('\n'))) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_LE(fm.horizontalAdvance(line), room);
    }
    const QSize before = form->size();
    big.unsolicited = 999'999'999'999;
    form->check_status.Set_Text(check::Line_Text(longest, big));
    Pump_For(50);
    EXPECT_EQ(form->size(), before);
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
}

// The lines go by fixed names, which replace their text for a screen
// reader: the whole text is their description, the verdict included.
TEST_F(Check_Window, TheLineAndTheByteOrdersAreReadWhole)
{
    auto text_of = [](QWidget* w, QAccessible::Text t) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(t) : QString();
    };
    QWidget* line = form->check_status.Widget();
    EXPECT_EQ(text_of(line, QAccessible::Name), QStringLiteral("应答检查"));
    EXPECT_EQ(text_of(line, QAccessible::Description), form->check_status.Text());
    Open_Port();
    const int64_t before = Ended();
    Send_Fields({});
    Feed(Read_Reply(3, 3, 2));
    Await_End(before);
    EXPECT_TRUE(text_of(line, QAccessible::Description).startsWith(QStringLiteral("上次：正常")))
        << text_of(line, QAccessible::Description).toStdString();
    EXPECT_EQ(text_of(line, QAccessible::Description), form->check_status.Text());

    QLabel* orders = form->readings->Orders_Line();
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(text_of(orders, QAccessible::Name), QStringLiteral("字节序"));
    // The views follow within a second; 12.5 is in the reply.
    ASSERT_TRUE(Pump_Until([&] { return text_of(orders, QAccessible::Description).contains(QStringLiteral("12.5")); },
                           Limit_Ms))
        << text_of(orders, QAccessible::Description).toStdString();
    EXPECT_EQ(text_of(orders, QAccessible::Description), orders->text());
}

} // namespace
