// An adapter that hands every sent byte back: with the port's echo option
// the window sees the instrument's reply alone; without it, the check line
// names the echo and the remedy.
#include "tests/support/Form_Fixture.h"
#include "tests/support/Frame.h"
#include "tests/support/Named_Row.h"
#include "check/Check_Text.h"

#include <QFontMetrics>
#include <QLabel>

namespace {

// The reading 12.5 of register 0x0010 from unit 3, as the instrument answers.
const QByteArray Reply = QByteArray::fromHex("03030441480000") + QByteArray::fromHex("4DD9");

enum class Arrival { One_Read, Echo_Then_Reply, Byte_By_Byte };

struct Echo_Row : Named_Row {
    bool suppress;
    int16_t baud_index;
    Arrival arrival;
};

const Echo_Row Rows[] = {
    { { "on_300_one_read" }, true, 0, Arrival::One_Read },
    { { "on_9600_one_read" }, true, 5, Arrival::One_Read },
    { { "on_9600_echo_then_reply" }, true, 5, Arrival::Echo_Then_Reply },
    { { "on_19200_byte_by_byte" }, true, 6, Arrival::Byte_By_Byte },
    { { "on_115200_one_read" }, true, 9, Arrival::One_Read },
    { { "on_115200_echo_then_reply" }, true, 9, Arrival::Echo_Then_Reply },
    { { "off_9600_one_read" }, false, 5, Arrival::One_Read },
    { { "off_115200_echo_then_reply" }, false, 9, Arrival::Echo_Then_Reply },
    { { "off_1200_byte_by_byte" }, false, 2, Arrival::Byte_By_Byte },
};

class Echoing_Adapter : public ::testing::TestWithParam<Echo_Row>, protected Form_Harness {
protected:
    void SetUp() override
    {
        if (GetParam().suppress)
            qputenv("KELMORA_COM1_ECHO", "true");
        Open_Window();
    }
    void TearDown() override
    {
        Close_Window();
        qunsetenv("KELMORA_COM1_ECHO");
    }

    // The request goes out; the adapter's echo and the instrument's reply
    // come back as the row says.
    void Poll_Once()
    {
        form->Command7_Click();
        const QByteArray request = com1->Read_Exactly(8, Limit_Ms);
        ASSERT_EQ(request, Default_Frame);
        switch (GetParam().arrival) {
        case Arrival::One_Read: com1->Write(request + Reply); break;
        case Arrival::Echo_Then_Reply:
            com1->Write(request);
            Pump_Until([&] { return form->recv_len > 0 || form->MSComm1.Echo_Count() > echoed_; }, Limit_Ms);
            com1->Write(Reply);
            break;
        case Arrival::Byte_By_Byte:
            for (char b : request + Reply) {
                com1->Write(QByteArray(1, b));
                Pump_For(1);
            }
            break;
        }
        const int expected = GetParam().suppress ? 9 : 17;
        ASSERT_TRUE(Pump_Until([&] { return form->recv_len >= expected; }, Limit_Ms)) << form->recv_len;
        ASSERT_TRUE(Pump_Until([&] { return form->check_line->State().Last().has_value()
                                            && !form->check_line->State().Open(); }, Limit_Ms));
        echoed_ = form->MSComm1.Echo_Count();
    }
    quint64 echoed_ = 0;
};

TEST_P(Echoing_Adapter, TheWindowSeesTheReplyAloneOrIsToldOfTheEcho)
{
    const Echo_Row& r = GetParam();
    ASSERT_TRUE(Open_Port());
    form->bt_Click(r.baud_index);
    ASSERT_TRUE(form->MSComm1.PortOpen());
    // Twice: the second poll finds nothing left over from the first.
    for (int poll = 0; poll < 2; ++poll) {
        SCOPED_TRACE(poll);
        Poll_Once();
        if (HasFatalFailure())
            return;
        const QString first = form->check_line->Text().section(QLatin1Char('\n'), 0, 0);
        if (r.suppress) {
            EXPECT_EQ(form->recv_len, 9);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(form->recv_buf), 9), Reply);
            EXPECT_EQ(form->Text13.Text(), QStringLiteral("12.500"));
            EXPECT_EQ(form->MSComm1.Echo_Count(), quint64(8 * (poll + 1)));
            EXPECT_TRUE(first.startsWith(QStringLiteral("上次：正常，9 字节，"))) << first.toStdString();
            EXPECT_TRUE(first.endsWith(QStringLiteral("，回显 8 字节"))) << first.toStdString();
        } else {
            // The window's own handling is the designed one: the echo is its first bytes.
            EXPECT_EQ(form->recv_len, 17);
            EXPECT_EQ(form->Text13.Text(), QStringLiteral("0.000"));
            EXPECT_EQ(form->MSComm1.Echo_Count(), 0u);
            EXPECT_EQ(first, QStringLiteral("收到本机请求的回显：可在串口设备中打开回显抑制"));
            ASSERT_TRUE(form->check_line->State().Last());
            EXPECT_EQ(form->check_line->State().Last()->judgement.verdict, check::Verdict::Sound);
            EXPECT_EQ(form->check_line->State().Last()->reply, Reply);
        }
    }
    const QString log = form->Text1.Text();
    if (r.suppress)
        EXPECT_FALSE(log.contains(QStringLiteral("C4 2C"))) << log.toStdString();
    else
        EXPECT_TRUE(log.contains(QStringLiteral("C4 2C"))) << log.toStdString();
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Line, Echoing_Adapter, ::testing::ValuesIn(Rows), Row_Name);

// With the option on but an adapter that gives no echo, a reply that begins
// like the request is the reply, whole.
TEST(Echo_Option, AReplyThatOnlyBeginsLikeTheRequestIsKept)
{
    qputenv("KELMORA_COM1_ECHO", "true");
    Form_Harness h;
    h.Open_Window();
    ASSERT_TRUE(h.Open_Port());
    h.form->Command7_Click();
    ASSERT_EQ(h.com1->Read_Exactly(8, Limit_Ms), Default_Frame);
    h.com1->Write(Reply.left(2));
    Pump_For(20);
    h.com1->Write(Reply.mid(2));
    ASSERT_TRUE(Pump_Until([&] { return h.form->recv_len >= 9; }, Limit_Ms)) << h.form->recv_len;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(h.form->recv_buf), 9), Reply);
    EXPECT_EQ(h.form->Text13.Text(), QStringLiteral("12.500"));
    EXPECT_EQ(h.form->MSComm1.Echo_Count(), 0u);
    h.Close_Window();
    qunsetenv("KELMORA_COM1_ECHO");
}

} // namespace

namespace {

// The longest first lines the echo and the waiting make fit the check line.
TEST(Echo_Texts, FitTheCheckLine)
{
    Form_Harness h;
    h.Open_Window();
    check::Outcome longest { { check::Verdict::Exception, 0x0B }, 256, 999'900'000, {}, {}, 0 };
    longest.echo_removed = 256;
    check::Outcome seen;
    seen.echo_seen = true;
    QLabel* label = h.form->check_status.Widget();
    const QFontMetrics fm(label->font());
    const int room = label->contentsRect().width();
    for (const QString& first : { check::Line_Text(longest, {}).section(QLatin1Char('\n'), 0, 0),
                                  check::Line_Text(seen, {}).section(QLatin1Char('\n'), 0, 0),
                                  check::Line_Text(longest, {}, { true }).section(QLatin1Char('\n'), 0, 0) }) {
        SCOPED_TRACE(first.toStdString());
        EXPECT_LE(fm.horizontalAdvance(first), room);
    }
    h.Close_Window();
}

} // namespace
