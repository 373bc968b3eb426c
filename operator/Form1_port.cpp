// Opening, closing and configuring the serial port.
#include "operator/Form1.h"
#include "operator/Strings.h"
#include "platform/comm/Port_Options.h"
#include "platform/toolkit/Toolkit.h"

namespace tk = platform::toolkit;
namespace comm = platform::comm;

// Returns `designed` itself whenever nothing has to change, so Take_Port_Framing can compare texts
// and skip a needless Set_Settings. The options belong to the port number MSComm1 holds now, so
// Set_CommPort has to come before this call.
QString Form1::Port_Settings_Text(const QString& designed) const
{
    comm::Line_Settings line;
    const comm::Port_Options options = comm::Options_For_Port(MSComm1.CommPort());
    // A source that means nothing is refused by the open, which says why.
    if (!options.fault.isEmpty() || !comm::Parse_Settings(designed, &line))
        return designed;
    // Compared as parsed values, not as text: a mere difference in spelling does not count as a
    // change.
    const comm::Line_Settings framed = comm::With_Framing(line, options.framing);
    return framed == line ? designed : comm::Settings_Text(framed);
}

void Form1::Take_Port_Framing()
{
    // An open line keeps its settings; callers that want the framing applied call this while the
    // port is closed.
    if (MSComm1.PortOpen())
        return;
    const QString current = MSComm1.Settings();
    const QString framed = Port_Settings_Text(current);
    if (framed != current)
        (void)MSComm1.Set_Settings(framed);   // a text of our own making: the control takes it
}

// Sets both buttons because Choose_Port and bt_Click come here after closing a port that was open.
void Form1::Open_Failed(const platform::comm::Comm_Result& r)
{
    // The port stays closed; the operator can try again with the open button.
    tk::MsgBox(strings::Open_Failed.arg(r.device.isEmpty() ? MSComm1.Device_Path() : r.device, r.reason),
               tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
    Command1.Set_Enabled(true);
    Command19.Set_Enabled(false);
}

void Form1::Command1_Click()
{
    auto r = MSComm1.Set_CommPort(1);
    if (r) {
        // Between the two calls on purpose: the framing depends on the port number just set and
        // must be in place before the open.
        Take_Port_Framing();
        r = MSComm1.Set_PortOpen(true);
    }
    if (!r) {
        Open_Failed(r);
        return;
    }
    Command19.Set_Enabled(true);
    Command1.Set_Enabled(false);
}

void Form1::Command19_Click()
{
    MSComm1.Close();
    Command19.Set_Enabled(false);
    Command1.Set_Enabled(true);
}

namespace {
void Port_Not_Open()
{
    tk::MsgBox(strings::Port_Not_Open, tk::Msg_Buttons::OK, tk::Msg_Icon::None);
}
} // namespace

void Form1::comm1_Click() { Choose_Port(1); }
void Form1::comm2_Click() { Choose_Port(2); }

void Form1::Choose_Port(int16_t port)
{
    if (!MSComm1.PortOpen()) {
        Port_Not_Open();
        return;
    }
    MSComm1.Close();
    auto opened = MSComm1.Set_CommPort(port);
    if (opened) {
        Take_Port_Framing();
        opened = MSComm1.Set_PortOpen(true);
    }
    comm1.Set_Checked(port == 1);
    comm2.Set_Checked(port == 2);
    if (!opened)
        Open_Failed(opened);
}

void Form1::bt_Click(int16_t index)
{
    if (!MSComm1.PortOpen()) {
        Port_Not_Open();
        return;
    }
    for (int i = 0; i < Baud_Rates; ++i)
        bt[i].Set_Checked(false);
    // `index` is used unchecked here and in Baud_Settings, so it must lie in 0 to Baud_Rates - 1.
    bt[index].Set_Checked(true);
    MSComm1.Close();
    // Index 5 picks "9600,n,8,1"; passing it through Port_Settings_Text keeps the port's own
    // framing across a change of rate.
    auto r = MSComm1.Set_Settings(Port_Settings_Text(QString::fromLatin1(strings::Baud_Settings[index])));
    if (r)
        r = MSComm1.Set_PortOpen(true);
    if (!r)
        Open_Failed(r);
}
