#pragma once
// A started window whose serial handler is watched: every delivered event is
// traced on its way in and out, and the bytes it found waiting are counted,
// so a test can pump until the handler has really run instead of waiting.

#include "tests/support/Bytes.h"
#include "tests/support/Form_Fixture.h"
#include "tests/support/Reference_Crc.h"
#include "platform/comm/MSComm.h"
#include "tests/support/Comm_Test_Seam.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>

inline uint32_t Bits(float f)
{
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
}



struct Trace_Entry {
    bool enter;
    int16_t code;
    QString text13;   // Text13 at that moment
    bool operator==(const Trace_Entry&) const = default;
};

inline void PrintTo(const Trace_Entry& e, std::ostream* os)
{
    *os << (e.enter ? "enter " : "leave ") << e.code << " Text13=\"" << e.text13.toStdString() << '"';
}

class Receive_Fixture : public Form_Fixture {
protected:
    void SetUp() override
    {
        Form_Fixture::SetUp();
        // The window's own handler still does all the work; the wrapper only
        // looks on, as the control's event delivery calls it.
        form->MSComm1.OnComm = [this] { Watched_OnComm(); };
    }

    void Watched_OnComm()
    {
        const int16_t code = form->MSComm1.CommEvent();
        trace.push_back({ true, code, form->Text13.Text() });
        if (before_handler)
            before_handler(code);
        // What the handler's one read will return: all that is waiting now.
        const qint64 waiting = code == platform::comm::comEvReceive ? form->MSComm1.InBufferCount() : 0;
        form->MSComm1_OnComm();
        bytes_handled += waiting;
        ++events_handled;
        trace.push_back({ false, code, form->Text13.Text() });
        if (after_handler)
            after_handler(code);
    }

    // Opens COM1 and sends the request in the fields; the request is read
    // off the line so replies follow it as they would from an instrument.
    void Open_Port_And_Send()
    {
        Open_Port();
        if (!HasFatalFailure())
            Send();
    }

    void Send()
    {
        form->Command7_Click();
        ASSERT_EQ(com1->Read_Exactly(8, Limit_Ms).size(), 8);
    }

    // Puts bytes on the line and pumps until the handler has taken them all,
    // in however many events they arrived.
    void Feed(const QByteArray& bytes)
    {
        const qint64 target = bytes_handled + bytes.size();
        com1->Write(bytes);
        ASSERT_TRUE(Pump_Until([&] { return bytes_handled >= target; }, Limit_Ms))
            << "handled " << bytes_handled << " of " << target;
    }

    // Raises a control event and pumps until its handler has returned.
    void Raise_And_Wait(int16_t code)
    {
        const int target = events_handled + 1;
        platform::comm::MSComm_Test_Seam::Raise(form->MSComm1, code);
        ASSERT_TRUE(Pump_Until([&] { return events_handled >= target; }, Limit_Ms));
    }

    std::vector<uint8_t> Stored(int from, int count) const
    {
        return std::vector<uint8_t>(form->recv_buf + from, form->recv_buf + from + count);
    }

    qint64 bytes_handled = 0;
    int events_handled = 0;
    std::vector<Trace_Entry> trace;
    std::function<void(int16_t)> before_handler;
    std::function<void(int16_t)> after_handler;
};
