// The window's send and receive paths against libmodbus as the instrument.
// libmodbus checks the CRC of every request and answers only its own unit,
// so an answer proves the frame; the readings then prove the decoding of a
// reply that someone else built.
#include "tests/support/Form_Fixture.h"
#include "tests/peers/Modbus_Peer.h"
#include "check/Check_Text.h"

#include <QCheckBox>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Value_Register = 0x0010;
constexpr int Flow_Register = 0x0150;
const std::string Blank2 = "  ";

// The hex log back as bytes.
std::vector<int> Log_Bytes(const QString& log)
{
    std::vector<int> out;
    for (const QString& t : log.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(t.toInt(nullptr, 16));
    return out;
}

class Libmodbus_Test : public Form_Fixture {
protected:
    void TearDown() override
    {
        peer.reset();
        Form_Fixture::TearDown();
    }

    // Holding and input registers hold different values, so a reading
    // shows which table the function code reached.
    void Start_Peer(int unit)
    {
        peer = std::make_unique<Modbus_Peer>(*com1, unit);
        peer->Set_Holding_Float(Value_Register, 2.0f / 3);        // 3F 2A AA AB, shown as 0.667
        peer->Set_Input_Float(Value_Register, -10.0f);            // C1 20 00 00
        peer->Set_Holding_Float(Flow_Register, 1000.0f);
        peer->Set_Holding_Float(Flow_Register + 2, 12.5f);
        peer->Set_Input_Float(Flow_Register, -2.0f / 3);
        peer->Set_Input_Float(Flow_Register + 2, 10.0f);
        Open_Port();
    }

    // Waits until libmodbus has taken every request sent so far and, when
    // it answered the last one, until all `reply_len` bytes are stored.
    // Returns what libmodbus made of the last request.
    Modbus_Peer::Indication Await_Exchange(int reply_len)
    {
        const bool taken = Pump_Until([&] { return int(peer->Indications().size()) >= form->fasong_num; }, 20000);
        EXPECT_TRUE(taken) << "libmodbus took " << peer->Indications().size() << " of " << form->fasong_num
                           << " requests";
        if (!taken)
            return { -1, 0 };
        const auto last = peer->Indications().back();
        if (last.rc > 0) {
            EXPECT_TRUE(Pump_Until([&] { return form->recv_len >= reply_len; }, 20000))
                << "stored " << form->recv_len << " of " << reply_len << " reply bytes; log: "
                << form->Text1.Text().toStdString();
        }
        return last;
    }

    void Send(const Fields& f, int reply_len)
    {
        Fill(f);
        form->Command7_Click();
        const auto last = Await_Exchange(reply_len);
        EXPECT_GT(last.rc, 0) << "libmodbus did not accept the request: " << modbus_strerror(last.error);
        EXPECT_EQ(form->recv_len, reply_len);
    }

    std::unique_ptr<Modbus_Peer> peer;
};

struct Reading_Case {
    const char* name;
    int unit;
    Fields fields;
    int registers;          // asked for, so the reply carries twice as many bytes
    const char* value;      // Text13, or null in flow-pair mode
    const char* flow_high;  // Text14 and Text15 in flow-pair mode
    const char* flow_low;
};

void PrintTo(const Reading_Case& c, std::ostream* os) { *os << c.name; }

class Libmodbus_Reading : public Libmodbus_Test, public ::testing::WithParamInterface<Reading_Case> {};

TEST_P(Libmodbus_Reading, AnswerIsLoggedAndDecoded)
{
    const Reading_Case& c = GetParam();
    Start_Peer(c.unit);
    const int reply_len = 5 + 2 * c.registers;
    Send(c.fields, reply_len);

    // The reply as libmodbus built it: unit, function, byte count, data, CRC.
    const auto bytes = Log_Bytes(form->Text1.Text());
    ASSERT_EQ(int(bytes.size()), reply_len) << form->Text1.Text().toStdString();
    EXPECT_EQ(bytes[0], c.unit);
    EXPECT_EQ(bytes[1], QString::fromUtf8(c.fields.function).toInt());
    EXPECT_EQ(bytes[2], 2 * c.registers);

    if (c.value) {
        EXPECT_TRUE(form->Text13.Enabled());
        EXPECT_EQ(form->Text13.Text().toStdString(), c.value);
        EXPECT_FALSE(form->Text14.Enabled());
        EXPECT_EQ(form->Text14.Text().toStdString(), Blank2);
        EXPECT_EQ(form->Text15.Text().toStdString(), Blank2);
    } else {
        EXPECT_FALSE(form->Text13.Enabled());
        EXPECT_EQ(form->Text13.Text().toStdString(), Blank2);
        EXPECT_TRUE(form->Text14.Enabled());
        EXPECT_EQ(form->Text14.Text().toStdString(), c.flow_high);
        EXPECT_EQ(form->Text15.Text().toStdString(), c.flow_low);
    }
    EXPECT_TRUE(boxes.empty()) << Box_Texts().front().toStdString();
}

const Reading_Case reading_cases[] = {
    { "DefaultRequest", 3, {}, 2, "0.667", nullptr, nullptr },
    { "Unit1", 1, { .unit = "1" }, 2, "0.667", nullptr, nullptr },
    { "Unit17", 17, { .unit = "11" }, 2, "0.667", nullptr, nullptr },
    { "Unit247", 247, { .unit = "F7" }, 2, "0.667", nullptr, nullptr },
    { "InputRegisters", 3, { .function = "4" }, 2, "-10.000", nullptr, nullptr },
    { "FlowPair", 3, { .reg_hi = "01", .reg_lo = "50", .count_lo = "04" }, 4, nullptr, "1000.000", "12.500" },
    { "FlowPairFromInputRegisters", 247, { .unit = "F7", .function = "4", .reg_hi = "01", .reg_lo = "50", .count_lo = "04" },
      4, nullptr, "-0.667", "10.000" },
};

INSTANTIATE_TEST_SUITE_P(Peer, Libmodbus_Reading, ::testing::ValuesIn(reading_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// libmodbus refuses a request it cannot serve with a five-byte exception
// reply. The window does not look at it: it is logged like any reply, and
// positions 3 to 6 are decoded as they stand, the CRC of the exception
// followed by whatever an earlier reply left at 5 and 6.
struct Exception_Case {
    const char* name;
    int unit;
    const Fields* before;   // an earlier exchange that fills the buffer, or null
    Fields request;
    const char* reply;      // as the hex log shows it
    const char* value;      // Text13 afterwards
};

void PrintTo(const Exception_Case& c, std::ostream* os) { *os << c.name; }

class Libmodbus_Exception : public Libmodbus_Test, public ::testing::WithParamInterface<Exception_Case> {};

TEST_P(Libmodbus_Exception, ExceptionReplyIsDecodedLikeAnyOther)
{
    const Exception_Case& c = GetParam();
    Start_Peer(c.unit);
    if (c.before) {
        Send(*c.before, 9);
        form->Text1.Set_Text({});
    }
    Send(c.request, 5);
    EXPECT_EQ(form->Text1.Text().toStdString(), c.reply);
    EXPECT_EQ(form->Text13.Text().toStdString(), c.value);
    EXPECT_EQ(form->Text14.Text().toStdString(), Blank2);
    EXPECT_TRUE(boxes.empty()) << Box_Texts().front().toStdString();
}

const Fields unit17_value { .unit = "11" };
const Fields unit1_input_value { .unit = "1", .function = "4" };

const Exception_Case exception_cases[] = {
    // 0.667 left AA AB at 5 and 6: C1 34 AA AB.
    { "AddressOutsideTheMap", 17, &unit17_value, { .unit = "11", .reg_hi = "03", .reg_lo = "00" },
      "11 83 2 C1 34 ", "-11.292" },
    // -10 left 00 00 at 5 and 6: C2 C1 00 00.
    { "InputAddressOutsideTheMap", 1, &unit1_input_value, { .unit = "1", .function = "4", .reg_hi = "03", .reg_lo = "00" },
      "1 84 2 C2 C1 ", "-96.500" },
    // More than the 125 registers a read may ask for; 5 and 6 never written.
    { "TooManyRegisters", 1, nullptr, { .unit = "1", .count_lo = "7E" }, "1 83 3 1 31 ", "0.000" },
};

INSTANTIATE_TEST_SUITE_P(Peer, Libmodbus_Exception, ::testing::ValuesIn(exception_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Libmodbus_Test, RequestForAnotherUnitGoesUnanswered)
{
    Start_Peer(3);
    Fill({ .unit = "4" });
    form->Command7_Click();
    const auto ignored = Await_Exchange(0);
    EXPECT_EQ(ignored.rc, 0) << "libmodbus should have passed over a request for unit 4";
    // libmodbus now takes the next frame on the line for unit 4's answer,
    // as on a shared bus, so the exchange ends here.
    EXPECT_EQ(form->recv_len, 0);
    EXPECT_EQ(form->Text1.Text().toStdString(), "");
}

TEST_F(Libmodbus_Test, AutomaticSendingPollsTheInstrument)
{
    Start_Peer(3);
    form->Text4.Set_Text(QStringLiteral("200"));
    form->Check4.Widget()->click();
    ASSERT_TRUE(form->Timer3.Enabled());
    // A generous limit: the first tick comes after the initial 2000 ms.
    ASSERT_TRUE(Pump_Until([&] { return peer->Indications().size() >= 3; }, 30000));
    form->Check4.Widget()->click();
    ASSERT_FALSE(form->Timer3.Enabled());

    const auto last = Await_Exchange(9);
    EXPECT_GT(last.rc, 0);
    for (const auto& i : peer->Indications())
        EXPECT_GT(i.rc, 0) << modbus_strerror(i.error);
    EXPECT_EQ(form->Text13.Text().toStdString(), "0.667");
    EXPECT_TRUE(boxes.empty()) << Box_Texts().front().toStdString();
}

// The check line judges what libmodbus, not the test, built: a sound read,
// then each exception libmodbus answers with, by its name.
struct Check_Case {
    const char* name;
    Fields request;
    int reply_len;
    const char* verdict;
};

void PrintTo(const Check_Case& c, std::ostream* os) { *os << c.name; }

class Libmodbus_Check : public Libmodbus_Test, public ::testing::WithParamInterface<Check_Case> {};

TEST_P(Libmodbus_Check, CheckLineNamesWhatTheInstrumentAnswered)
{
    const Check_Case& c = GetParam();
    Start_Peer(1);
    const Fields sound { .unit = "1" };
    Send(sound, 9);
    ASSERT_TRUE(Pump_Until([&] { return !form->check_line->State().Open(); }, 20000));
    Send(c.request, c.reply_len);
    ASSERT_TRUE(Pump_Until([&] { return !form->check_line->State().Open(); }, 20000));
    const auto& state = form->check_line->State();
    ASSERT_TRUE(state.Last());
    EXPECT_EQ(check::Verdict_Text(state.Last()->judgement).toStdString(), c.verdict);
    EXPECT_EQ(state.Last()->length, c.reply_len);
    EXPECT_EQ(state.Totals().requests, 2);
    EXPECT_EQ(state.Totals().sound, 1);
    EXPECT_EQ(state.Totals().unsolicited, 0);
    const QString shown = QStringLiteral("上次：%1，%2 字节，").arg(QString::fromUtf8(c.verdict)).arg(c.reply_len);
    EXPECT_TRUE(Pump_Until([&] { return form->check_status.Text().startsWith(shown); }, 20000))
        << form->check_status.Text().toStdString();
}

const Check_Case check_cases[] = {
    { "AddressOutsideTheMap", { .unit = "1", .reg_hi = "03", .reg_lo = "00" }, 5, "异常 02 非法数据地址" },
    { "TooManyRegisters", { .unit = "1", .count_lo = "7E" }, 5, "异常 03 非法数据值" },
};

INSTANTIATE_TEST_SUITE_P(Peer, Libmodbus_Check, ::testing::ValuesIn(check_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
