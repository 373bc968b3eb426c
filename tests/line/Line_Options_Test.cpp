// A port's line options on the command line: the words each takes, the
// mistakes refused, and what reaches the port's sources.
#include "operator/Command_Line.h"
#include "platform/comm/Port_Options.h"

#include <QFile>

#include <gtest/gtest.h>

namespace comm = platform::comm;
using Action = Command_Line::Action;

// Words go through two stages: Parse_Command_Line keeps them as text per port, then
// Set_Port_Line_Options stores them where Options_For_Port turns them into serial port values. The
// stored options outlast the call, so the test ends by clearing both ports.
TEST(Line_Options, EachPortTakesItsParityStopBitsAndSwitches)
{
    // Mixes both spellings, a value as the next argument and a value after an equals sign, with
    // the ports interleaved. ODD in capitals must come out as odd.
    const Command_Line c = Parse_Command_Line({ "--com1-parity", "even", "--com2-stop-bits=2", "--com1-reconnect",
                                                "--com2-echo", "--com1", "/dev/ttyUSB0", "--com2-parity=ODD" });
    ASSERT_EQ(c.action, Action::Run) << c.problem.toStdString();
    EXPECT_EQ(c.com1, QByteArray("/dev/ttyUSB0"));
    EXPECT_EQ(c.com1_line.parity, QStringLiteral("even"));
    // An option not given stays an empty string rather than a default; the default of one stop bit
    // only shows up in the framing checked further down.
    EXPECT_EQ(c.com1_line.stop_bits, QString());
    EXPECT_TRUE(c.com1_line.reconnect);
    EXPECT_FALSE(c.com1_line.echo);
    EXPECT_EQ(c.com2_line.parity, QStringLiteral("odd"));
    EXPECT_EQ(c.com2_line.stop_bits, QStringLiteral("2"));
    EXPECT_FALSE(c.com2_line.reconnect);
    EXPECT_TRUE(c.com2_line.echo);

    Set_Port_Line_Options(1, c.com1_line);
    Set_Port_Line_Options(2, c.com2_line);
    const comm::Port_Options one = comm::Options_For_Port(1), two = comm::Options_For_Port(2);
    EXPECT_EQ(one.framing, (comm::Framing { QSerialPort::EvenParity, QSerialPort::OneStop }));
    EXPECT_TRUE(one.reconnect);
    EXPECT_FALSE(one.echo);
    EXPECT_EQ(two.framing, (comm::Framing { QSerialPort::OddParity, QSerialPort::TwoStop }));
    EXPECT_TRUE(two.echo);
    // The command line wins over the environment.
    qputenv("KELMORA_COM1_PARITY", "odd");
    // Port 1 still holds even from the command line, so odd in the environment must lose.
    EXPECT_EQ(comm::Options_For_Port(1).framing.parity, QSerialPort::EvenParity);
    // Unset before the options are cleared, so that the check for default framing below cannot be
    // swayed by it.
    qunsetenv("KELMORA_COM1_PARITY");
    Set_Port_Line_Options(1, {});
    Set_Port_Line_Options(2, {});
    EXPECT_EQ(comm::Options_For_Port(1).framing, comm::Framing {});
    EXPECT_FALSE(comm::Options_For_Port(2).echo);
}

TEST(Line_Options, MistakesNameTheWordsTheOptionTakes)
{
    // Each problem is the part of the message that must appear. A missing value, an empty one
    // after the equals sign and a wrong word all get the same wording, while a value given to a
    // switch makes the whole argument an unknown option.
    const struct {
        QList<QByteArray> args;
        const char* problem;
    } rows[] = {
        { { "--com1-parity", "e" }, "option '--com1-parity' takes none, even or odd" },
        { { "--com2-parity" }, "option '--com2-parity' takes none, even or odd" },
        { { "--com1-stop-bits", "1.5" }, "option '--com1-stop-bits' takes 1 or 2" },
        { { "--com2-stop-bits=" }, "option '--com2-stop-bits' takes 1 or 2" },
        { { "--com1-reconnect=true" }, "unknown option '--com1-reconnect=true'" },
        { { "--com3-parity", "even" }, "unknown option '--com3-parity'" },
    };
    for (const auto& r : rows) {
        const Command_Line c = Parse_Command_Line(r.args);
        EXPECT_EQ(c.action, Action::Usage_Error) << r.problem;
        EXPECT_TRUE(c.problem.contains(QLatin1String(r.problem))) << c.problem.toStdString();
    }
}

TEST(Line_Options, HelpAndManualPageNameThemAll)
{
    QFile page(QStringLiteral(MANUAL_PAGE));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(page.readAll());
    const QString help = Usage_Text();
    for (const char* option : { "com1-parity", "com2-parity", "com1-stop-bits", "com2-stop-bits", "com1-reconnect",
                                "com2-reconnect", "com1-echo", "com2-echo" }) {
        EXPECT_TRUE(help.contains(QLatin1String("--") + QLatin1String(option))) << option;
        // troff writes each dash as \-.
        const QString troff = QString(QLatin1String("--") + QLatin1String(option)).replace(QLatin1String("-"), QLatin1String("\\-"));
        // For com1-parity the text sought is \-\-com1\-parity.
        EXPECT_TRUE(manual.contains(troff)) << option;
    }
    for (const char* name : { "KELMORA_COM1_PARITY", "COM1_STOP_BITS", "COM1_RECONNECT", "COM1_ECHO" }) {
        // Only the part from the first underscore is sought in the help: KELMORA_COM1_PARITY gives
        // _COM1_PARITY, but COM1_ECHO gives just _ECHO. The manual must hold each name as listed.
        EXPECT_TRUE(help.contains(QLatin1String(name).mid(QLatin1String(name).indexOf(QLatin1Char('_')))))
            << name;
        EXPECT_TRUE(manual.contains(QLatin1String(name))) << name;
    }
}
