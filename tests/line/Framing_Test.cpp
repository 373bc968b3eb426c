// A port's parity and stop bits: the words, where they come from, and the
// line they put on a real pseudo-terminal, the title and the check line.
#include "tests/support/Form_Fixture.h"
#include "tests/support/Named_Row.h"
#include "operator/Strings.h"
#include "platform/comm/Port_Options.h"

#include <QHash>

#include <dlfcn.h>
#include <sys/stat.h>
#include <termios.h>

namespace comm = platform::comm;

namespace {

// The parity the program last asked of each terminal, by its device number:
// a pseudo-terminal clears PARENB whatever it is asked (so each later change
// of another setting, read back first, asks without it), so the line's own
// settings cannot show the parity alone.
QHash<dev_t, tcflag_t>& Asked()
{
    static QHash<dev_t, tcflag_t> asked;
    return asked;
}

dev_t Device_Of(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_rdev : dev_t(0);
}

} // namespace

// Every tcsetattr of this process, the serial library's among them, comes
// here first and then goes on to the C library's.
extern "C" int tcsetattr(int fd, int actions, const struct termios* t)
{
    using Real = int (*)(int, int, const struct termios*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    constexpr tcflag_t Parity = PARENB | PARODD;
    struct termios now {};
    if (t && tcgetattr(fd, &now) == 0 && (now.c_cflag & Parity) != (t->c_cflag & Parity))
        Asked().insert(Device_Of(fd), t->c_cflag & Parity);
    return real(fd, actions, t);
}

namespace {

struct Text_Row : Named_Row {
    comm::Line_Settings line;
    const char* text;
    int bits;
};

const Text_Row Texts[] = {
    { { "designed" }, {}, "9600,n,8,1", 10 },
    { { "even" }, { 19200, QSerialPort::EvenParity, QSerialPort::Data8, QSerialPort::OneStop }, "19200,e,8,1", 11 },
    { { "odd_two" }, { 300, QSerialPort::OddParity, QSerialPort::Data8, QSerialPort::TwoStop }, "300,o,8,2", 12 },
    { { "none_two" }, { 115200, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::TwoStop }, "115200,n,8,2", 11 },
    { { "seven_bits" }, { 1200, QSerialPort::EvenParity, QSerialPort::Data7, QSerialPort::OneStop }, "1200,e,7,1", 10 },
};

class Settings_Texts : public ::testing::TestWithParam<Text_Row> {};

TEST_P(Settings_Texts, TextBitsAndBackAgain)
{
    const Text_Row& r = GetParam();
    EXPECT_EQ(comm::Settings_Text(r.line), QLatin1String(r.text));
    EXPECT_EQ(comm::Frame_Bits(r.line), r.bits);
    comm::Line_Settings back;
    ASSERT_TRUE(comm::Parse_Settings(QLatin1String(r.text), &back));
    EXPECT_EQ(back, r.line);
}

INSTANTIATE_TEST_SUITE_P(Line, Settings_Texts, ::testing::ValuesIn(Texts), Row_Name);

TEST(Line_Words, OnlyTheWordsOfTheFileAndTheCommandLine)
{
    EXPECT_EQ(comm::Parse_Parity_Name(u"even"), QSerialPort::EvenParity);
    EXPECT_EQ(comm::Parse_Parity_Name(u" ODD "), QSerialPort::OddParity);
    EXPECT_EQ(comm::Parse_Parity_Name(u"none"), QSerialPort::NoParity);
    for (const char16_t* bad : { u"", u"e", u"mark", u"space", u"evenx" })
        EXPECT_FALSE(comm::Parse_Parity_Name(bad)) << QString::fromUtf16(bad).toStdString();
    EXPECT_EQ(comm::Parse_Stop_Bits_Name(u"2"), QSerialPort::TwoStop);
    EXPECT_EQ(comm::Parse_Stop_Bits_Name(u"1"), QSerialPort::OneStop);
    for (const char16_t* bad : { u"", u"1.5", u"3", u"two" })
        EXPECT_FALSE(comm::Parse_Stop_Bits_Name(bad));
    for (auto p : { QSerialPort::NoParity, QSerialPort::EvenParity, QSerialPort::OddParity })
        EXPECT_EQ(comm::Parse_Parity_Name(comm::Parity_Name(p)), p);
    EXPECT_EQ(comm::Parse_Switch(u"true"), true);
    EXPECT_EQ(comm::Parse_Switch(u"False"), false);
    EXPECT_FALSE(comm::Parse_Switch(u"maybe"));
}

// Each source's value, and which wins: the run's choice, the command line,
// the environment, then the default.
TEST(Port_Options_Sources, FirstSourceThatGivesAValueWins)
{
    qputenv("KELMORA_COM1_PARITY", "odd");
    qputenv("KELMORA_COM1_STOP_BITS", "2");
    qputenv("KELMORA_COM1_ECHO", "true");
    EXPECT_EQ(comm::Options_For_Port(1).framing, (comm::Framing { QSerialPort::OddParity, QSerialPort::TwoStop }));
    EXPECT_TRUE(comm::Options_For_Port(1).echo);
    EXPECT_FALSE(comm::Options_For_Port(1).reconnect);
    comm::Port_Option_Values command;
    command.parity = QSerialPort::EvenParity;
    command.reconnect = true;
    comm::Set_Command_Line_Options(1, command);
    comm::Port_Options o = comm::Options_For_Port(1);
    EXPECT_EQ(o.framing, (comm::Framing { QSerialPort::EvenParity, QSerialPort::TwoStop }));
    EXPECT_TRUE(o.reconnect);
    EXPECT_TRUE(o.echo);
    comm::Set_Run_Framing(1, { QSerialPort::NoParity, QSerialPort::OneStop });
    EXPECT_EQ(comm::Options_For_Port(1).framing, comm::Framing {});
    // COM2 is a port of its own.
    EXPECT_EQ(comm::Options_For_Port(2).framing, comm::Framing {});
    comm::Forget_Run_Framing(1);
    comm::Set_Command_Line_Options(1, {});
    qunsetenv("KELMORA_COM1_PARITY");
    qunsetenv("KELMORA_COM1_STOP_BITS");
    qunsetenv("KELMORA_COM1_ECHO");
    o = comm::Options_For_Port(1);
    EXPECT_EQ(o.framing, comm::Framing {});
    EXPECT_FALSE(o.echo);
    EXPECT_TRUE(o.fault.isEmpty());
}

struct Framing_Row : Named_Row {
    const char* parity;
    const char* stop_bits;
    const char* shown;   // in the settings text
    tcflag_t flags;      // PARENB, PARODD, CSTOPB as the line carries them
    int silence_bits;
};

const Framing_Row Framings[] = {
    { { "n81" }, "none", "1", "n,8,1", 0, 11 },
    { { "e81" }, "even", "1", "e,8,1", PARENB, 11 },
    { { "o81" }, "odd", "1", "o,8,1", PARENB | PARODD, 11 },
    { { "n82" }, "none", "2", "n,8,2", CSTOPB, 11 },
    { { "e82" }, "even", "2", "e,8,2", PARENB | CSTOPB, 12 },
    { { "o82" }, "odd", "2", "o,8,2", PARENB | PARODD | CSTOPB, 12 },
};

class Port_Framing : public ::testing::TestWithParam<Framing_Row>, protected Form_Harness {
protected:
    void SetUp() override
    {
        qputenv("KELMORA_COM1_PARITY", GetParam().parity);
        qputenv("KELMORA_COM1_STOP_BITS", GetParam().stop_bits);
        // Device numbers of pseudo-terminals come round again.
        Asked().clear();
        Open_Window(true);
    }
    void TearDown() override
    {
        Close_Window();
        qunsetenv("KELMORA_COM1_PARITY");
        qunsetenv("KELMORA_COM1_STOP_BITS");
    }
    // The parity and stop bits the program asked of the line, checked
    // against what the pseudo-terminal keeps of them (all but PARENB).
    tcflag_t Line_Flags(const Pty& pty) const
    {
        termios t {};
        if (tcgetattr(pty.Slave_Fd(), &t) != 0)
            return ~tcflag_t(0);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        const tcflag_t asked = Asked().value(Device_Of(pty.Slave_Fd()), 0);
        EXPECT_EQ(asked & PARODD, t.c_cflag & PARODD);
        return asked | (t.c_cflag & CSTOPB);
    }
};

TEST_P(Port_Framing, TheLineTheTitleAndTheCheckLineRunAtThePortsFraming)
{
    const Framing_Row& r = GetParam();
    const QString shown = QLatin1String(r.shown);
    // Before the port opens, the title already names the line COM1 will run.
    form->Timer1_Timer();
    EXPECT_EQ(form->windowTitle(), strings::Title_Prefix + "1" + strings::Title_Separator + "9600," + shown
                                       + strings::Title_Closed);
    ASSERT_TRUE(Open_Port());
    EXPECT_EQ(Line_Flags(*com1), r.flags);
    EXPECT_EQ(com1->Slave_Baud(), 9600);
    form->Timer1_Timer();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("当前使用端口：COM1,9600,") + shown + QStringLiteral(",opened"));

    form->Command7_Click();
    EXPECT_EQ(com1->Read_Exactly(8).size(), 8);
    ASSERT_TRUE(Pump_Until([&] { return form->check_line->State().Open(); }));
    EXPECT_EQ(form->check_line->State().Char_Bits(), r.silence_bits);
    EXPECT_EQ(form->check_line->State().Silence(), check::Silence_Ns(9600, r.silence_bits));

    // Another baud rate keeps the port's framing.
    form->bt_Click(6);
    EXPECT_EQ(form->MSComm1.Settings(), "19200," + shown);
    EXPECT_EQ(com1->Slave_Baud(), 19200);
    EXPECT_EQ(Line_Flags(*com1), r.flags);

    // COM2 has none chosen: it runs the designed line, and back on COM1 the framing returns.
    form->comm2_Click();
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("19200,n,8,1"));
    EXPECT_EQ(Line_Flags(*com2), tcflag_t(0));
    form->Command19_Click();
    ASSERT_TRUE(Open_Port());
    EXPECT_EQ(form->MSComm1.Settings(), "19200," + shown);
    EXPECT_EQ(Line_Flags(*com1), r.flags);
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Line, Port_Framing, ::testing::ValuesIn(Framings), Row_Name);

TEST(Port_Framing_Fault, AWordThatMeansNothingRefusesTheOpenAndSaysWhere)
{
    qputenv("KELMORA_COM1_PARITY", "evn");
    Form_Harness h;
    h.Open_Window();
    EXPECT_FALSE(h.Open_Port());
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_TRUE(h.boxes[0].text.contains(QStringLiteral("KELMORA_COM1_PARITY"))) << h.boxes[0].text.toStdString();
    EXPECT_TRUE(h.boxes[0].text.contains(QStringLiteral("evn")));
    // The designed text stays: nothing was guessed.
    EXPECT_EQ(h.form->MSComm1.Settings(), QStringLiteral("9600,n,8,1"));
    h.Close_Window();
    qunsetenv("KELMORA_COM1_PARITY");
}

} // namespace
