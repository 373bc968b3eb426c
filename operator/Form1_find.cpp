// Beyond the design: the search for the instrument. The dialog asks, the
// search runs on a serial control of its own, and the window is left as it
// was unless the operator uses a find.
#include "find/Find_Text.h"
#include "find/Search_Run.h"
#include "operator/Form1.h"
#include "operator/Strings.h"
#include "platform/comm/DeviceMap.h"
#include "platform/comm/Port_Options.h"
#include "platform/text/Errno_Reason.h"
#include "platform/text/Text.h"
#include "platform/toolkit/Find_Dialog.h"
#include "platform/toolkit/Toolkit.h"

#include <QComboBox>
#include <QPushButton>

namespace tk = platform::toolkit;
namespace comm = platform::comm;

namespace {

constexpr int64_t Ns_Per_Ms = 1'000'000;

QList<int32_t> Offered_Bauds()
{
    return { find::Common_Bauds.begin(), find::Common_Bauds.end() };
}

char Parity_Letter(QSerialPort::Parity p)
{
    return p == QSerialPort::EvenParity ? 'e' : p == QSerialPort::OddParity ? 'o' : 'n';
}

// What one open dialog holds: the window's state to give back, the search.
class Find_Session : public QObject {
public:
    explicit Find_Session(QObject* parent)
        : QObject(parent)
    {
    }
    ~Find_Session() override
    {
        // The dialog goes with the window: nothing of the window is touched.
        if (run)
            run->Finished = nullptr;
    }
    bool timer3_was_on = false;
    bool port_was_open = false;
    bool port_closed_by_us = false;
    int16_t port = 1;
    std::unique_ptr<find::Comm_Line> line;
    std::unique_ptr<find::Search_Run> run;
    std::vector<find::Find> rows;
};

} // namespace

void Form1::Design_Find_Button()
{
    // Beside the device chooser, and after it in the keyboard's order.
    strip.Insert_Button(1, find_button, "find_button", strings::Find_Button, strings::Find_Button_Description);
    QWidget::setTabOrder(device_button.Widget(), find_button.Widget());
    find_button.Click = [this] { find_button_Click(); };
}

void Form1::find_button_Click()
{
    if (find_dialog) {
        find_dialog->raise();
        find_dialog->activateWindow();
        return;
    }
    tk::Find_Choice choice;
    choice.port = MSComm1.CommPort() == 2 ? 2 : 1;
    choice.bauds = Offered_Bauds();
    // The port's own framing first; even parity, the Modbus default, beside it.
    const char current = Parity_Letter(MSComm1.Line().parity);
    choice.parities = { current };
    if (current != 'e')
        choice.parities.append('e');
    choice.stop_bits = { MSComm1.Line().stop_bits == QSerialPort::TwoStop ? 2 : 1 };
    choice.latency_ms = int(find::Default_Latency_Ns / Ns_Per_Ms);

    auto* dialog = new tk::Find_Dialog(this, Offered_Bauds(), choice);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Each port as the device map names it now.
    for (int16_t port : { int16_t(1), int16_t(2) }) {
        const QString device = platform::text::Readable_Path(comm::Device_Name_For_Port(port));
        if (!device.isEmpty())
            dialog->Port_Field()->setItemText(port - 1, strings::Find_Port_Item.arg(port).arg(device));
    }
    find_dialog = dialog;
    auto* session = new Find_Session(dialog);
    // Polling stops while the dialog is open.
    session->timer3_was_on = Timer3.Enabled();
    Timer3.Set_Enabled(false);

    auto give_back_port = [this, session] {
        if (!session->port_closed_by_us)
            return;
        session->port_closed_by_us = false;
        auto r = MSComm1.Set_PortOpen(true);
        if (!r)
            Open_Failed(r);
    };

    auto finished = [dialog, session, give_back_port] {
        const find::Search& s = session->run->State();
        give_back_port();
        dialog->Set_Running(false);
        dialog->Set_Progress(s.Probes_Done(), s.Probes_Total(), find::End_Text(s));
        if (const auto& failure = session->run->Failure()) {
            const QString where = failure->device.isEmpty() ? QStringLiteral("COM%1").arg(session->port) : failure->device;
            dialog->Set_Progress(s.Probes_Done(), s.Probes_Total(), find::texts::Failed.arg(failure->reason));
            tk::MsgBox(strings::Open_Failed.arg(where, failure->reason), tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
        }
    };

    dialog->Start = [this, dialog, session, finished] {
        const tk::Find_Choice c = dialog->Choice();
        if (c.bauds.isEmpty() || c.parities.isEmpty() || c.stop_bits.isEmpty() || c.first_address > c.last_address) {
            tk::MsgBox(strings::Find_Nothing_Chosen, tk::Msg_Buttons::OK, tk::Msg_Icon::Information);
            return;
        }
        find::Plan plan;
        // The window's own request, read as the send reads it, without
        // touching the window's state.
        const platform::toolkit::TextBox* fields[Request_Fields] = { &Text6, &Text2, &Text7, &Text8, &Text9, &Text10 };
        for (int i = 0; i < Request_Fields; ++i) {
            const auto v = platform::text::Field_Rule(fields[i]->Text());
            plan.request[size_t(i)] = v.byte ? *v.byte : 0;
        }
        plan.bauds.assign(c.bauds.begin(), c.bauds.end());
        plan.parities.assign(c.parities.begin(), c.parities.end());
        plan.stop_bits.assign(c.stop_bits.begin(), c.stop_bits.end());
        plan.first_address = c.first_address;
        plan.last_address = c.last_address;
        plan.stop_at_first = c.stop_at_first;
        plan.latency_ns = int64_t(c.latency_ms) * Ns_Per_Ms;

        // The window's port is closed for the search, whichever port it probes.
        if (MSComm1.PortOpen()) {
            MSComm1.Close();
            session->port_closed_by_us = true;
        }
        session->port = c.port;
        session->rows.clear();
        dialog->Clear_Rows();
        session->run.reset();
        session->line = std::make_unique<find::Comm_Line>(c.port);
        session->run = std::make_unique<find::Search_Run>(*session->line, plan);
        session->run->Found = [dialog, session](const find::Find& f) {
            session->rows.push_back(f);
            dialog->Add_Row(find::Row_Cells(f), find::Is_Find(f.verdict));
        };
        session->run->Progressed = [dialog, session] {
            const find::Search& s = session->run->State();
            dialog->Set_Progress(s.Probes_Done(), s.Probes_Total(), find::Progress_Text(s));
        };
        session->run->Finished = finished;
        dialog->Set_Running(true);
        dialog->Set_Progress(0, session->run->State().Probes_Total(), find::Progress_Text(session->run->State()));
        session->run->Start();
    };
    dialog->Stop = [session] {
        if (session->run)
            session->run->Stop();
    };
    dialog->Use = [this, dialog, session](int row) {
        if (row < 0 || size_t(row) >= session->rows.size())
            return;
        const find::Find f = session->rows[size_t(row)];
        const int16_t port = session->port;
        dialog->accept();
        Use_Find(f, port);
    };
    connect(dialog, &QDialog::finished, this, [this, session, give_back_port] {
        if (session->run && session->run->Running())
            session->run->Stop();
        give_back_port();
        if (session->timer3_was_on)
            Timer3.Set_Enabled(true);
    });
    dialog->open();
}

void Form1::Use_Find(const find::Find& f, int16_t port)
{
    Text6.Set_Text(find::Address_Field_Text(f.address));
    // The port's parity and stop bits for the rest of the run, then the baud
    // rate as its menu item sets it: marks, settings text, and the port
    // closed and reopened if it is open.
    comm::Framing framing;
    framing.parity = f.line.parity == 'e' ? QSerialPort::EvenParity
        : f.line.parity == 'o'            ? QSerialPort::OddParity
                                          : QSerialPort::NoParity;
    framing.stop_bits = f.line.stop_bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    comm::Set_Run_Framing(port, framing);
    int16_t index = -1;
    for (int16_t i = 0; i < Baud_Rates; ++i)
        if (QString::fromLatin1(strings::Baud_Settings[i]).section(QLatin1Char(','), 0, 0).toInt() == f.line.baud)
            index = i;
    if (index < 0)
        return;
    if (MSComm1.PortOpen()) {
        bt_Click(index);
        return;
    }
    // A closed port takes the settings for its next open, as the open
    // button would find them; the menu's check marks move the same way.
    for (int i = 0; i < Baud_Rates; ++i)
        bt[i].Set_Checked(false);
    bt[index].Set_Checked(true);
    (void)MSComm1.Set_Settings(Port_Settings_Text(QString::fromLatin1(strings::Baud_Settings[index])));
}
