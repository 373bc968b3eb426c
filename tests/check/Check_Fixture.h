#pragma once
// The started window on a pseudo-terminal, with the test as the instrument,
// and ways to wait for the check line's verdicts.

#include "tests/receive/Receive_Fixture.h"

#include "check/Check_Text.h"

#include <QString>

#include <initializer_list>

inline QByteArray Request_Of(const Fields& f)
{
    auto b = [](const char* t) { return QString::fromLatin1(t).toInt(nullptr, 16); };
    return With_Crc(Bytes({ b(f.unit), b(f.function), b(f.reg_hi), b(f.reg_lo), b(f.count_hi), b(f.count_lo) }));
}

// A reply to a read of `registers` registers holding 12.5 as often as it fits.
inline QByteArray Read_Reply(int unit, int function, int registers)
{
    QByteArray r = Bytes({ unit, function, 2 * registers });
    const QByteArray value = Hex("41 48 00 00");
    for (int i = 0; i < 2 * registers; ++i)
        r.append(value[i % 4]);
    return With_Crc(r);
}

inline QByteArray Exception_Reply(int unit, int function, int code)
{
    return With_Crc(Bytes({ unit, function | 0x80, code }));
}

inline QByteArray Bad_Crc(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x01);
    return frame;
}

class Check_Fixture : public Receive_Fixture {
protected:
    const check::Reply_Check& State() const { return form->check_line->State(); }
    const check::Counters& Totals() const { return State().Totals(); }

    int64_t Ended() const
    {
        const auto& t = Totals();
        return t.sound + t.crc_errors + t.exceptions + t.timeouts + t.other_faults;
    }

    // Sends the request in the fields and takes it off the line, checking
    // it is the frame the fields make.
    void Send_Fields(const Fields& f)
    {
        Fill(f);
        form->Command7_Click();
        ASSERT_EQ(com1->Read_Exactly(8, Limit_Ms), Request_Of(f));
    }

    // Waits until `before` transactions have become `before + 1`, then until
    // the line shows the check's text.
    void Await_End(int64_t before)
    {
        ASSERT_TRUE(Pump_Until([&] { return Ended() > before; }, Limit_Ms)) << "no verdict";
        Await_Shown();
    }

    void Await_Shown()
    {
        ASSERT_TRUE(Pump_Until([&] { return form->check_status.Text() == form->check_line->Text(); }, Limit_Ms))
            << form->check_status.Text().toStdString();
    }

    // The line's three lines: the last transaction, the times, the counters.
    QString Shown_Line(int i) const { return form->check_status.Text().section(QLatin1Char('\n'), i, i); }
};
