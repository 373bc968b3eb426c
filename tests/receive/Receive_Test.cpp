// The serial handler's first half: the receive buffer and the two logs, fed
// through a real pseudo-terminal into the started window.
#include "tests/receive/Receive_Fixture.h"
#include "operator/Strings.h"

#include <QCheckBox>

namespace tk = platform::toolkit;
using platform::comm::comEvReceive;

namespace {

using Receive_Test = Receive_Fixture;

QString Entries_Of(const QByteArray& bytes, int first_number)
{
    QString out;
    for (char c : bytes)
        out += QStringLiteral("DATA(%1)=%2    ").arg(first_number++).arg(uint8_t(c));
    return out;
}

std::vector<uint8_t> As_Vector(const QByteArray& bytes) { return { bytes.begin(), bytes.end() }; }

} // namespace

TEST_F(Receive_Test, EveryByteIsStoredAndLoggedTwice)
{
    struct Row {
        const char* what;
        std::vector<QByteArray> events;
        QByteArray stored;
        QString hex_log;
        QString decimal_log;   // ahead of the blank the clear command leaves
    };
    const Row rows[] = {
        { "two events after a send", { Bytes({ 1, 3, 4 }), Bytes({ 65, 32 }) }, Bytes({ 1, 3, 4, 65, 32 }),
          "1 3 4 41 20 ", "DATA(0)=1    DATA(1)=3    DATA(2)=4    DATA(3)=65    DATA(4)=32    " },
        { "smallest, two-digit and largest forms", { Bytes({ 0, 10, 255 }) }, Bytes({ 0, 10, 255 }),
          "0 A FF ", "DATA(0)=0    DATA(1)=10    DATA(2)=255    " },
        { "a reply split over four events",
          { Bytes({ 3 }), Bytes({ 3, 4, 0x41 }), Bytes({ 0x48, 0, 0 }), Bytes({ 0x12, 0x34 }) },
          Hex("03 03 04 41 48 00 00 12 34"), "3 3 4 41 48 0 0 12 34 ",
          "DATA(0)=3    DATA(1)=3    DATA(2)=4    DATA(3)=65    DATA(4)=72    DATA(5)=0    "
          "DATA(6)=0    DATA(7)=18    DATA(8)=52    " },
    };
    Open_Port();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        form->Command9_Click();
        Send();
        for (const auto& e : r.events)
            Feed(e);
        const int n = int(r.stored.size());
        EXPECT_EQ(Stored(0, n), As_Vector(r.stored));
        EXPECT_EQ(form->recv_len, n);
        EXPECT_EQ(form->con_sign, n);
        EXPECT_EQ(form->Text1.Text(), r.hex_log);
        EXPECT_EQ(form->Text1.SelStart(), form->Text1.Length());
        EXPECT_EQ(form->Text3.Text(), r.decimal_log + strings::Blank1);
        EXPECT_TRUE(form->indata.isEmpty());
    }
    EXPECT_TRUE(boxes.empty());
}

// The control raises a data event only when bytes are waiting. Here they are
// taken away between the delivery and the handler's own read, so the handler
// meets code 2 with nothing to read, as after a read that came up empty.
TEST_F(Receive_Test, EmptyReadOnlyMovesTheHexCaret)
{
    Open_Port_And_Send();
    Feed(Bytes({ 1, 3, 4 }));
    const QString hex = form->Text1.Text();
    const QString decimal = form->Text3.Text();
    form->Text1.Set_SelStart(0);
    form->Text13.Set_Text(QStringLiteral("stale"));

    QByteArray taken;
    before_handler = [&](int16_t code) {
        if (code == comEvReceive)
            taken += form->MSComm1.Input();
    };
    const int target = events_handled + 1;
    com1->Write(Bytes({ 65 }));
    ASSERT_TRUE(Pump_Until([&] { return events_handled >= target; }, Limit_Ms));
    ASSERT_EQ(trace.back().code, comEvReceive);
    ASSERT_EQ(taken, Bytes({ 65 }));

    EXPECT_EQ(Stored(0, 4), (std::vector<uint8_t> { 1, 3, 4, 0 }));
    EXPECT_EQ(form->recv_len, 3);
    EXPECT_EQ(form->con_sign, 3);
    EXPECT_EQ(form->Text1.Text(), hex);
    EXPECT_EQ(form->Text1.SelStart(), form->Text1.Length());
    EXPECT_EQ(form->Text3.Text(), decimal);
    // The readings still ran.
    EXPECT_EQ(form->Text13.Text(), QStringLiteral("0.000"));
}

TEST_F(Receive_Test, CheckBoxRestartsTheNumberingButNotTheStorage)
{
    Open_Port_And_Send();
    Feed(Bytes({ 1, 3, 4 }));
    auto* check = static_cast<QCheckBox*>(form->Check4.Widget());
    // On and off again, so no automatic send comes in between; each click restarts.
    check->click();
    EXPECT_EQ(form->con_sign, 0);
    check->click();
    ASSERT_FALSE(form->Timer3.Enabled());
    Feed(Bytes({ 65, 32 }));
    EXPECT_EQ(Stored(0, 5), (std::vector<uint8_t> { 1, 3, 4, 65, 32 }));
    EXPECT_EQ(form->recv_len, 5);
    EXPECT_EQ(form->con_sign, 2);
    EXPECT_EQ(form->Text3.Text(),
              QStringLiteral("DATA(0)=1    DATA(1)=3    DATA(2)=4    DATA(0)=65    DATA(1)=32    ") + strings::Blank2);
}

TEST_F(Receive_Test, OperatorCaretDecidesWhereTheNextTextGoes)
{
    Open_Port_And_Send();
    Feed(Bytes({ 1, 3, 4 }));
    ASSERT_EQ(form->Text1.Text(), QStringLiteral("1 3 4 "));
    const QString old_entries = QStringLiteral("DATA(0)=1    DATA(1)=3    DATA(2)=4    ");
    // Load leaves the decimal log's caret at the start, ahead of its blank.
    ASSERT_EQ(form->Text3.Text(), old_entries + strings::Blank2);

    form->Text1.Set_SelStart(2);   // between "1 " and "3"
    form->Text3.Set_SelStart(0);
    Feed(Bytes({ 65 }));
    EXPECT_EQ(form->Text1.Text(), QStringLiteral("1 41 3 4 "));
    EXPECT_EQ(form->Text1.SelStart(), form->Text1.Length());
    const QString entry = QStringLiteral("DATA(3)=65    ");
    EXPECT_EQ(form->Text3.Text(), entry + old_entries + strings::Blank2);
    // Left after the insertion, not moved to the end.
    EXPECT_EQ(form->Text3.SelStart(), entry.size());

    // The next event goes on from there in the decimal log, at the end in the hex log.
    Feed(Bytes({ 32 }));
    EXPECT_EQ(form->Text1.Text(), QStringLiteral("1 41 3 4 20 "));
    EXPECT_EQ(form->Text3.Text(), entry + QStringLiteral("DATA(4)=32    ") + old_entries + strings::Blank2);
}

TEST_F(Receive_Test, AfterTheStatusCutNewTextGoesAheadOfTheBlank)
{
    Open_Port_And_Send();
    // Held off while the long reply comes in, so the cut falls after it.
    form->Timer1.Set_Enabled(false);
    Feed(QByteArray(1100, 'A'));
    ASSERT_GT(form->Text1.Length(), Hex_Log_Limit);
    form->Timer1.Set_Enabled(true);
    ASSERT_TRUE(Pump_Until([&] { return form->Text1.Text() == strings::Cut_Log; }, Limit_Ms));
    ASSERT_EQ(form->Text3.Text(), strings::Cut_Log);
    ASSERT_EQ(form->Text1.SelStart(), 0);
    ASSERT_EQ(form->Text3.SelStart(), 0);

    Send();
    Feed(Bytes({ 65, 32 }));
    EXPECT_EQ(form->Text1.Text(), QStringLiteral("41 20 ") + strings::Cut_Log);
    EXPECT_EQ(form->Text1.SelStart(), form->Text1.Length());
    const QString entries = QStringLiteral("DATA(0)=65    DATA(1)=32    ");
    EXPECT_EQ(form->Text3.Text(), entries + strings::Cut_Log);
    EXPECT_EQ(form->Text3.SelStart(), entries.size());
}

TEST_F(Receive_Test, BytesBeyondTheBufferAreShownButNeitherStoredNorNumbered)
{
    Open_Port_And_Send();
    QByteArray reply;
    for (int i = 0; i < 600; ++i)
        reply.append(char(uint8_t(i * 7 + 1)));
    Feed(reply);
    const int capacity = Recv_Buf_Last + 1;
    EXPECT_EQ(Stored(0, capacity), As_Vector(reply.left(capacity)));
    EXPECT_EQ(form->recv_len, capacity);
    EXPECT_EQ(form->con_sign, capacity);
    EXPECT_EQ(form->Text1.Text(), Hex_Log_Of(reply));
    const QString entries = Entries_Of(reply.left(capacity), 0);
    EXPECT_EQ(form->Text3.Text(), entries + strings::Blank2);
    EXPECT_TRUE(form->Text3.Text().contains(QStringLiteral("DATA(500)=")));
    EXPECT_FALSE(form->Text3.Text().contains(QStringLiteral("DATA(501)")));

    // A later event on the full buffer only reaches the hex log.
    Feed(Bytes({ 9, 9, 9 }));
    EXPECT_EQ(Stored(0, capacity), As_Vector(reply.left(capacity)));
    EXPECT_EQ(form->recv_len, capacity);
    EXPECT_EQ(form->con_sign, capacity);
    EXPECT_EQ(form->Text1.Text(), Hex_Log_Of(reply) + QStringLiteral("9 9 9 "));
    EXPECT_EQ(form->Text3.Text(), entries + strings::Blank2);

    // The next send makes room again.
    Send();
    Feed(Bytes({ 7 }));
    EXPECT_EQ(form->recv_buf[0], 7);
    EXPECT_EQ(form->recv_buf[1], uint8_t(reply[1]));
    EXPECT_EQ(form->recv_len, 1);
    EXPECT_EQ(form->Text3.Text(), entries + QStringLiteral("DATA(0)=7    ") + strings::Blank2);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Receive_Test, OtherEventsLeaveTheLogsAndOnlyRecomputeTheReadings)
{
    struct Row { int16_t code; bool overflow_box; };
    const Row rows[] = { { 1008, true }, { 1, false }, { 3, false }, { 1001, false } };

    Open_Port_And_Send();
    Feed(Hex("03 03 04 41 48 00 00"));
    ASSERT_EQ(form->Text13.Text(), QStringLiteral("12.500"));
    const auto stored = Stored(0, Recv_Buf_Last + 1);
    const QString hex = form->Text1.Text();
    const QString decimal = form->Text3.Text();

    QString text13_at_box;
    on_box = [&](const tk::Msg_Request&) { text13_at_box = form->Text13.Text(); };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        boxes.clear();
        form->Text13.Set_Text(QStringLiteral("stale"));
        Raise_And_Wait(r.code);
        EXPECT_EQ(trace.back().code, r.code);
        if (r.overflow_box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QStringLiteral("接收缓冲区满了！"));
            EXPECT_EQ(boxes[0].buttons, tk::Msg_Buttons::OK);
            EXPECT_EQ(boxes[0].icon, tk::Msg_Icon::None);
            EXPECT_EQ(boxes[0].title, tk::Program_Title());
            // The box comes first, the readings after it.
            EXPECT_EQ(text13_at_box, QStringLiteral("stale"));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(form->Text13.Text(), QStringLiteral("12.500"));
        EXPECT_EQ(Stored(0, Recv_Buf_Last + 1), stored);
        EXPECT_EQ(form->recv_len, 7);
        EXPECT_EQ(form->con_sign, 7);
        EXPECT_EQ(form->Text1.Text(), hex);
        EXPECT_EQ(form->Text3.Text(), decimal);
    }
}

// A data event that nests inside another event's yield. Bytes that arrive
// while a handler runs are only read from the line at the next pass of the
// event loop, too late for that handler's one yield, so the nesting is set up
// before the outer event starts: the bytes are first held in the control by
// a receive threshold above their count, then a line event (code 1) is
// queued, then the threshold drops back to 1, which queues the data event
// behind it. The line event's yield therefore delivers the data event.
TEST_F(Receive_Test, NestedEventRunsToItsEndBeforeTheOuterGoesOn)
{
    Open_Port_And_Send();
    Feed(Hex("03 03 04 3F 80 00 00"));
    ASSERT_EQ(form->Text13.Text(), QStringLiteral("1.000"));
    Send();

    ASSERT_TRUE(form->MSComm1.Set_RThreshold(100));
    com1->Write(Hex("03 03 04 41 48 00 00"));
    ASSERT_TRUE(Pump_Until([&] { return form->MSComm1.InBufferCount() == 7; }, Limit_Ms));
    ASSERT_EQ(form->recv_len, 0);

    trace.clear();
    form->Text13.Set_Text(QStringLiteral("before"));
    // Once the nested handler is done, its reading is overwritten here, so
    // the outer handler must read the buffer again to show it.
    after_handler = [&](int16_t code) {
        if (code == comEvReceive)
            form->Text13.Set_Text(QStringLiteral("between"));
    };
    const int target = events_handled + 2;
    platform::comm::MSComm_Test_Seam::Raise(form->MSComm1, 1);
    ASSERT_TRUE(form->MSComm1.Set_RThreshold(1));
    ASSERT_TRUE(Pump_Until([&] { return events_handled >= target; }, Limit_Ms));

    const std::vector<Trace_Entry> expected = {
        { true, 1, QStringLiteral("before") },
        { true, comEvReceive, QStringLiteral("before") },
        { false, comEvReceive, QStringLiteral("12.500") },
        { false, 1, QStringLiteral("12.500") },
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(form->recv_len, 7);
    EXPECT_EQ(form->Text1.Text(), QStringLiteral("3 3 4 3F 80 0 0 3 3 4 41 48 0 0 "));
    EXPECT_TRUE(boxes.empty());
}
