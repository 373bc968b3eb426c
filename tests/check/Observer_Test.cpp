// The window with the check line attached does exactly what it does without:
// the same scripted traffic, run both ways, leaves the same logs, readings,
// counter, boxes, timers and handler trace after every step.
#include "tests/check/Check_Fixture.h"

#include <QCheckBox>

#include <string>
#include <vector>

namespace {

class Observer_Test : public Check_Fixture {
protected:
    // A fresh window on a fresh line, watched like the first.
    void Restart(bool with_line)
    {
        form.reset();
        boxes.clear();
        trace.clear();
        bytes_handled = 0;
        events_handled = 0;
        com1 = std::make_unique<Pty>();
        qputenv("KELMORA_COM1", QByteArray::fromStdString(com1->Slave_Path()));
        form = std::make_unique<Form1>();
        form->Start();
        if (!with_line)
            form->check_line->Detach();
        form->MSComm1.OnComm = [this] { Watched_OnComm(); };
    }

    // Everything the window's own code owns, as text, so a difference reads well.
    std::vector<std::string> Snapshot(const char* step) const
    {
        std::vector<std::string> out;
        auto put = [&](const char* name, const QString& value) {
            out.push_back(std::string(step) + " " + name + "=" + value.toStdString());
        };
        put("Text1", form->Text1.Text());
        put("Text3", form->Text3.Text());
        for (auto* box : { &form->Text2, &form->Text4, &form->Text6, &form->Text7, &form->Text8, &form->Text9,
                           &form->Text10, &form->Text11, &form->Text12, &form->Text13, &form->Text14, &form->Text15 })
            put(qPrintable(box->Widget()->objectName()),
                box->Text() + (box->Enabled() ? QStringLiteral(" enabled") : QStringLiteral(" disabled")));
        put("state", QStringLiteral("fasong_num %1 recv_len %2 con_sign %3 reg_hi %4 reg_lo %5 recv_pos %6 flt_val %7")
                         .arg(form->fasong_num).arg(form->recv_len).arg(form->con_sign).arg(form->reg_hi)
                         .arg(form->reg_lo).arg(form->recv_pos).arg(double(form->flt_val)));
        put("recv_buf", QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(form->recv_buf),
                                                       sizeof form->recv_buf).toHex()));
        put("timers", QStringLiteral("Timer1 %1 %2 Timer3 %3 %4")
                          .arg(form->Timer1.Enabled()).arg(form->Timer1.Interval())
                          .arg(form->Timer3.Enabled()).arg(form->Timer3.Interval()));
        put("buttons", QStringLiteral("Command1 %1 Command19 %2 Command7 %3 Check4 %4")
                           .arg(form->Command1.Enabled()).arg(form->Command19.Enabled())
                           .arg(form->Command7.Enabled()).arg(form->Check4.Value()));
        put("port", QStringLiteral("%1 %2").arg(form->MSComm1.PortOpen()).arg(form->MSComm1.Settings()));
        for (const auto& b : boxes)
            put("box", b.title + QLatin1Char('|') + b.text);
        for (const auto& e : trace)
            put("trace", QStringLiteral("%1 %2 %3").arg(e.enter ? "enter" : "leave").arg(e.code).arg(e.text13));
        put("sent", QString::fromLatin1(sent.toHex(' ')));
        return out;
    }

    // Waits for the line to end its transaction; without the line there is
    // nothing to wait for, and nothing in the window is waiting either.
    void Until_Ended()
    {
        if (form->check_line->Attached()) {
            ASSERT_TRUE(Pump_Until([&] { return !State().Open(); }, Limit_Ms));
        }
        Pump_For(20);
    }

    void Send_And_Keep(const Fields& f)
    {
        Fill(f);
        form->Command7_Click();
        sent += com1->Read_Exactly(8, Limit_Ms);
    }

    // The script: every kind of reply the check tells apart, a timeout, a
    // silence, unsolicited bytes, a box, automatic sending switched on and
    // off, a new baud rate and a send on a closed port.
    std::vector<std::string> Run_Script()
    {
        std::vector<std::string> steps;
        auto step = [&](const char* name) {
            const auto s = Snapshot(name);
            steps.insert(steps.end(), s.begin(), s.end());
        };
        sent.clear();
        const QByteArray sound = Read_Reply(3, 3, 2);
        Open_Port();
        step("open");
        Send_And_Keep({});
        Feed(sound);
        step("sound");
        Send_And_Keep({});
        Feed(With_Crc(Hex("03 03 04 FF 00 00 00")));
        step("rejected reading");
        Send_And_Keep({});
        Feed(Exception_Reply(3, 3, 2));
        step("exception");
        Send_And_Keep({});
        Feed(Bad_Crc(sound));
        step("bad crc");
        const Fields flow { .reg_hi = "01", .reg_lo = "50", .count_lo = "04" };
        Send_And_Keep(flow);
        const QByteArray pair = With_Crc(Hex("03 03 08 44 7A 00 00 41 48 00 00"));
        Feed(pair.left(3));
        Feed(pair.mid(3, 5));
        Feed(pair.mid(8));
        step("flow pair in three reads");
        Send_And_Keep({});
        Until_Ended();    // the check's timeout
        step("no reply");
        Feed(Bytes({ 0x11, 0x22 }));
        step("unsolicited");
        const Fields write { .function = "6", .count_lo = "07" };
        Send_And_Keep(write);
        Feed(Request_Of(write));
        Until_Ended();    // the silence
        step("echo");
        form->Text4.Set_Text(QStringLiteral("500"));
        form->Check4.Widget()->click();
        step("automatic on");
        form->Check4.Widget()->click();
        step("automatic off");
        if (form->check_line->Attached())
            before_reopen = Totals();
        form->bt_Click(9);
        Send_And_Keep({});
        Feed(sound.left(4));
        step("new baud rate, short reply");
        form->Command19_Click();
        form->Command7_Click();
        step("closed");
        form->Command9_Click();
        step("cleared");
        return steps;
    }

    QByteArray sent;
    check::Counters before_reopen;
};

TEST_F(Observer_Test, WindowBehavesTheSameWithTheLine)
{
    const auto with = Run_Script();
    // The line did watch: it judged the replies.
    EXPECT_EQ(before_reopen.requests, 7);
    EXPECT_EQ(before_reopen.sound, 4);
    EXPECT_EQ(before_reopen.exceptions, 1);
    EXPECT_EQ(before_reopen.crc_errors, 1);
    EXPECT_EQ(before_reopen.timeouts, 1);
    EXPECT_EQ(before_reopen.unsolicited, 2);
    const QString shown = form->check_status.Text();

    Restart(false);
    const auto without = Run_Script();
    EXPECT_EQ(with, without);
    // Detached, it saw nothing.
    EXPECT_EQ(Totals(), check::Counters {});
    EXPECT_NE(shown, form->check_status.Text());
}

} // namespace
