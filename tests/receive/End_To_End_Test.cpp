// Request out, reply in, reading shown: the window against an instrument on
// the other end of a pseudo-terminal, first a small one played by the test,
// then the demo instrument kelmora-sim as a separate process.
#include "tests/receive/Receive_Fixture.h"
#include "operator/Strings.h"

#include <QProcess>

#include <map>

namespace {

using End_To_End = Receive_Fixture;

// Holding registers of a Modbus RTU slave; a read request is checked and
// answered as a real instrument would.
class Instrument {
public:
    explicit Instrument(uint8_t unit) : unit_(unit) {}

    // The high word goes to reg and the low word to the register after it: 12.5 is 41480000 hex,
    // so 0x0010 holds 4148 and 0x0011 holds 0.
    void Set_Float(uint16_t reg, float value)
    {
        const uint32_t u = Bits(value);
        registers_[reg] = uint16_t(u >> 16);
        registers_[uint16_t(reg + 1)] = uint16_t(u & 0xFFFF);
    }

    // The reply to `request`, or empty with `why` set when it is no valid
    // read request for this unit.
    QByteArray Answer(const QByteArray& request, std::string* why) const
    {
        // The size comes first, since the checks and the decoding below index into the eight
        // bytes.
        if (request.size() != 8) {
            *why = "not eight bytes";
            return {};
        }
        if (With_Crc(request.left(6)) != request) {
            *why = "bad CRC";
            return {};
        }
        if (uint8_t(request[0]) != unit_ || uint8_t(request[1]) != 3) {
            *why = "not a read for this unit";
            return {};
        }
        // Each byte goes through uint8_t because char may be signed, and a byte of 80 hex or more
        // would then turn negative and spoil the number. For 03 03 00 10 00 02 the start is 0010
        // and the count 2.
        const uint16_t start = uint16_t(uint8_t(request[2]) << 8 | uint8_t(request[3]));
        const uint16_t count = uint16_t(uint8_t(request[4]) << 8 | uint8_t(request[5]));
        QByteArray reply;
        reply.append(char(unit_)).append(char(3)).append(char(uint8_t(2 * count)));
        for (uint16_t i = 0; i < count; ++i) {
            const auto it = registers_.find(uint16_t(start + i));
            // A register that was not set reads as 0, not as an exception reply.
            const uint16_t v = it == registers_.end() ? 0 : it->second;
            reply.append(char(v >> 8)).append(char(v & 0xFF));
        }
        return With_Crc(reply);
    }

private:
    uint8_t unit_;
    std::map<uint16_t, uint16_t> registers_;
};

// The fields hold hex digits: "10" goes out as the byte 10 hex.
const Fields Default_Fields = { "3", "3", "0", "10", "0", "2" };
const Fields Flow_Fields = { "3", "3", "01", "50", "0", "04" };

} // namespace

TEST_F(End_To_End, ReadingsFromAnInstrumentOnTheLine)
{
    struct Row {
        const char* what;
        Fields fields;
        QByteArray request;
        QString text13, text14, text15;
    };
    // The first request's CRC is written out, so that check does not depend on With_Crc. The
    // single value comes again after the flow pair to show that each kind of reading blanks the
    // other's boxes.
    const Row rows[] = {
        { "instantaneous value", Default_Fields, Hex("03 03 00 10 00 02 C4 2C"),
          QStringLiteral("12.500"), strings::Blank2, strings::Blank2 },
        { "flow pair", Flow_Fields, With_Crc(Hex("03 03 01 50 00 04")),
          strings::Blank2, QStringLiteral("36.750"), QStringLiteral("4.125") },
        { "instantaneous value again", Default_Fields, Hex("03 03 00 10 00 02 C4 2C"),
          QStringLiteral("12.500"), strings::Blank2, strings::Blank2 },
    };
    Instrument instrument(3);
    instrument.Set_Float(0x0010, 12.5f);
    instrument.Set_Float(0x0150, 36.75f);
    instrument.Set_Float(0x0152, 4.125f);

    Open_Port();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Fill(r.fields);
        // A mark in each box: a blank expected below has to be written by this reading and cannot
        // be left over from the round before.
        form->Text13.Set_Text(QStringLiteral("stale"));
        form->Text14.Set_Text(QStringLiteral("stale"));
        form->Text15.Set_Text(QStringLiteral("stale"));
        form->Command7_Click();
        const QByteArray request = com1->Read_Exactly(8, Limit_Ms);
        ASSERT_EQ(request.toHex(' '), r.request.toHex(' '));
        std::string why;
        const QByteArray reply = instrument.Answer(request, &why);
        ASSERT_FALSE(reply.isEmpty()) << why;
        com1->Write(reply);
        // The whole reply has to be in before the boxes are read: 9 bytes for one float, 13 for
        // two.
        ASSERT_TRUE(Pump_Until([&] { return form->recv_len == reply.size(); }, Limit_Ms));
        EXPECT_EQ(form->Text13.Text(), r.text13);
        EXPECT_EQ(form->Text14.Text(), r.text14);
        EXPECT_EQ(form->Text15.Text(), r.text15);
        EXPECT_TRUE(form->Text1.Text().endsWith(Hex_Log_Of(reply)));
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(End_To_End, ReadingsFromTheDemoInstrument)
{
#ifndef KELMORA_SIM_PATH
    GTEST_SKIP() << "kelmora-sim is not built";
#else
    QProcess sim;
    sim.start(QStringLiteral(KELMORA_SIM_PATH), { QStringLiteral("--value"), QStringLiteral("12.5") });
    ASSERT_TRUE(sim.waitForStarted(Limit_Ms)) << sim.errorString().toStdString();
    // Also ends when the process does, so a simulator that fails at once does not cost the full
    // wait. The line read is then empty, and the check below prints the error output.
    ASSERT_TRUE(Pump_Until([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; }, Limit_Ms));
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed();
    ASSERT_FALSE(device.isEmpty()) << sim.readAllStandardError().toStdString();
    // Has to come before Open_Port, so that the window opens the simulator's terminal.
    qputenv("KELMORA_COM1", device.toLocal8Bit());

    Open_Port();
    form->Command7_Click();
    EXPECT_TRUE(Pump_Until([&] { return form->Text13.Text() == QStringLiteral("12.500"); }, Limit_Ms))
        << form->Text13.Text().toStdString();

    // Its default flow values.
    Fill(Flow_Fields);
    form->Command7_Click();
    EXPECT_TRUE(Pump_Until([&] {
        return form->Text14.Text() == QStringLiteral("36.750") && form->Text15.Text() == QStringLiteral("4.125");
    }, Limit_Ms)) << form->Text14.Text().toStdString() << " " << form->Text15.Text().toStdString();
    EXPECT_EQ(form->Text13.Text(), strings::Blank2);
    EXPECT_TRUE(boxes.empty());

    form->Command19_Click();
    sim.terminate();
    // terminate only asks, so kill follows if the simulator has not ended in time. The second wait
    // lets it end before the QProcess is destroyed.
    if (!sim.waitForFinished(Limit_Ms))
        sim.kill();
    sim.waitForFinished(Limit_Ms);
#endif
}
