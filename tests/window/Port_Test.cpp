// Opening, closing and switching the port against real pseudo-terminals.
#include "tests/support/Form_Fixture.h"
#include "operator/Strings.h"
#include "platform/comm/MSComm.h"
#include "platform/comm/Reasons.h"

#include <QAction>

#include <unistd.h>

namespace tk = platform::toolkit;

namespace {

using Port_Test = Form_Fixture;

// Reads back all ten baud marks in item order, so a test compares the whole group in one step: a
// mark left on the old item fails just like one missing from the new item.
std::vector<bool> Checks(Form1& f)
{
    std::vector<bool> v;
    for (int i = 0; i < 10; ++i)
        v.push_back(f.bt[i].Checked());
    return v;
}

} // namespace

TEST_F(Port_Test, OpenButtonOpensTheMappedDeviceAtTheLastSettings)
{
    Open_Port();
    EXPECT_EQ(form->MSComm1.CommPort(), 1);
    // Asked of the pseudo-terminal's own side, so this checks the speed that reached the device
    // and not merely the one the control remembers.
    EXPECT_EQ(com1->Slave_Baud(), 9600);
    // The two buttons swap with the port's state: once it is open, only closing is offered.
    EXPECT_TRUE(form->Command19.Enabled());
    EXPECT_FALSE(form->Command1.Enabled());
    // The bytes really reach the device the map names.
    ASSERT_TRUE(form->MSComm1.Set_Output("\x01\x02"));
    EXPECT_EQ(com1->Read_Exactly(2), QByteArray("\x01\x02"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Port_Test, EveryBaudItemReconfiguresTheOpenPort)
{
    Open_Port();
    // The position in this list is the item's index, so the order has to match the menu: index 0
    // is 300, 5 is 9600 and 9 is 115200.
    const int bauds[] = { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 };
    for (int16_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(bauds[i]);
        form->bt_Click(i);
        // Each item is clicked on the port the previous round left open, so a reopen that failed
        // once would spoil the rounds after it.
        EXPECT_TRUE(form->MSComm1.PortOpen());
        EXPECT_EQ(form->MSComm1.Settings(), QString::number(bauds[i]) + ",n,8,1");
        EXPECT_EQ(com1->Slave_Baud(), bauds[i]);
        // Exactly one mark may be set. For i = 3 the settings read 2400,n,8,1 and only the fourth
        // entry is true.
        std::vector<bool> expected(10, false);
        expected[i] = true;
        EXPECT_EQ(Checks(*form), expected);
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Port_Test, ChoosingTheCurrentBaudStillClosesAndReopens)
{
    Open_Port();
    std::vector<bool> changes;
    // Connected after Open_Port, so the first opening is not recorded and the list holds only what
    // the click causes.
    QObject::connect(&form->MSComm1, &platform::comm::MSComm::Open_Changed, [&](bool open) { changes.push_back(open); });
    // Item 5 is 9600, the rate already in force; the click must still go through a close and then
    // an open.
    form->bt_Click(5);
    EXPECT_EQ(changes, (std::vector<bool> { false, true }));
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("9600,n,8,1"));
}

TEST_F(Port_Test, PortAndBaudItemsNeedAnOpenPort)
{
    struct Row { const char* what; std::function<void(Form1&)> click; };
    const Row rows[] = {
        { "COM1", [](Form1& f) { f.comm1_Click(); } },
        { "COM2", [](Form1& f) { f.comm2_Click(); } },
        { "300", [](Form1& f) { f.bt_Click(0); } },
        { "115200", [](Form1& f) { f.bt_Click(9); } },
    };
    // The rows share one form and run without a reset, so a click that changed the port, the
    // settings or a mark would also show in the rows after it.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Emptied for each row, so the count below is the number of boxes this one click raised.
        boxes.clear();
        r.click(*form);
        // An ASSERT, because the lines below index boxes[0].
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("串口设备未打开！"));
        EXPECT_EQ(boxes[0].buttons, tk::Msg_Buttons::OK);
        EXPECT_EQ(boxes[0].icon, tk::Msg_Icon::None);
        EXPECT_EQ(boxes[0].title, tk::Program_Title());
        EXPECT_FALSE(form->MSComm1.PortOpen());
        EXPECT_EQ(form->MSComm1.CommPort(), 1);
        EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("9600,n,8,1"));
        EXPECT_TRUE(form->comm1.Checked());
        EXPECT_FALSE(form->comm2.Checked());
        EXPECT_TRUE(form->bt[5].Checked());
    }
}

TEST_F(Port_Test, OpenAlwaysReturnsToCom1WhileMarksStay)
{
    Open_Port();
    // With the port open, this click moves the live connection to COM2; the byte sent below must
    // come out at com2.
    form->comm2_Click();
    EXPECT_EQ(form->MSComm1.CommPort(), 2);
    EXPECT_FALSE(form->comm1.Checked());
    EXPECT_TRUE(form->comm2.Checked());
    ASSERT_TRUE(form->MSComm1.Set_Output("\x22"));
    EXPECT_EQ(com2->Read_Exactly(1), QByteArray("\x22"));

    form->bt_Click(6);   // 19200 on COM2
    EXPECT_EQ(com2->Slave_Baud(), 19200);
    // Command19 closes and Command1 opens. The open goes back to port 1, while the mark stays on
    // COM2, so after this the mark and the port number differ.
    form->Command19_Click();
    form->Command1_Click();
    EXPECT_EQ(form->MSComm1.CommPort(), 1);
    EXPECT_TRUE(form->MSComm1.PortOpen());
    EXPECT_TRUE(form->comm2.Checked());
    EXPECT_FALSE(form->comm1.Checked());
    // The baud rate last chosen survives the close and the reopen.
    EXPECT_EQ(form->MSComm1.Settings(), QStringLiteral("19200,n,8,1"));
    EXPECT_EQ(com1->Slave_Baud(), 19200);
    EXPECT_TRUE(form->bt[6].Checked());
}

TEST_F(Port_Test, CloseBeforeAnyOpenIsHarmless)
{
    // No Open_Port came before this: closing a closed port must leave the buttons as they were and
    // raise no box.
    form->Command19_Click();
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_FALSE(form->Command19.Enabled());
    EXPECT_TRUE(form->Command1.Enabled());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Port_Test, MissingDeviceIsNamedAndTheOperatorCanRetry)
{
    // Set when the form already exists, so the test passes only if the device name is looked up at
    // opening time.
    qputenv("KELMORA_COM1", "/dev/kelmora-no-such-device");
    form->Command1_Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("/dev/kelmora-no-such-device")));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("设备不存在")));
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_TRUE(form->Command1.Enabled());
    // The device comes back: the same button opens it.
    qputenv("KELMORA_COM1", QByteArray::fromStdString(com1->Slave_Path()));
    Open_Port();
}

TEST_F(Port_Test, FailedReopenOnAnotherPortLeavesMarksAsWritten)
{
    Open_Port();
    qputenv("KELMORA_COM2", "/dev/kelmora-no-such-device");
    // The open COM1 is given up before COM2 is tried. When COM2 fails, the port ends closed but
    // keeps number 2 and its mark, and COM1 is not reopened.
    form->comm2_Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("/dev/kelmora-no-such-device")));
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_EQ(form->MSComm1.CommPort(), 2);
    EXPECT_TRUE(form->comm2.Checked());
    EXPECT_TRUE(form->Command1.Enabled());
    // The title is written by the tick, so the tick is called directly to bring it up to date
    // before the check.
    form->Timer1_Timer();
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("COM2,9600,n,8,1,closed")));
}

TEST_F(Port_Test, BusyDeviceSaysWhoHoldsIt)
{
    platform::comm::MSComm other;
    ASSERT_TRUE(other.Set_PortOpen(true));   // the same COM1 device, opened first
    form->Command1_Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(com1->Slave_Path())));
    // The holder is this very process, named by its pid whether or not the
    // exclusive open would have refused us (root ignores it).
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("设备已被进程 %1（").arg(::getpid()))) << boxes[0].text.toStdString();
    EXPECT_FALSE(form->MSComm1.PortOpen());
    // The other holder must let go first, or the open below would meet the same busy device.
    other.Close();
    boxes.clear();
    Open_Port();
}

TEST_F(Port_Test, LostLineIsReportedOnceAndThePortCloses)
{
    Open_Port();
    // The window's own handler is kept and called from the wrapper, so the test can record the
    // codes while the window still reacts and shows its box.
    const auto window_fault = form->MSComm1.OnFault;
    std::vector<platform::comm::Comm_Error_Code> codes;
    form->MSComm1.OnFault = [&](const platform::comm::Comm_Result& r) {
        codes.push_back(r.code);
        window_fault(r);
    };
    // Closing the master side hangs up the slave, which stands in for a line lost while in use.
    com1->Close_Master();
    ASSERT_TRUE(Pump_Until([&] { return !boxes.empty(); }));
    // Leaves time for a second report to arrive; without this wait, the checks for a single code
    // and a single box could pass too early.
    Pump_For(Settle_Ms);
    // The wrapper refers to locals of this test, so the window's handler goes back in its place
    // before they end.
    form->MSComm1.OnFault = window_fault;
    EXPECT_EQ(codes, std::vector { platform::comm::comLineLost });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(com1->Slave_Path())));
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_TRUE(form->Command1.Enabled());
    form->Timer1_Timer();
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(",closed")));
    // A send on the lost port goes nowhere and tells nothing more.
    form->Command7_Click();
    Pump_For(Settle_Ms);
    // The list was not cleared after the loss, so a count of 1 means the send added no box.
    EXPECT_EQ(boxes.size(), 1u);
}

// A pseudo-terminal has no RTS line: every request to set it fails as a step
// of its own, the first and the later ones alike, and the line still carries
// data both ways.
TEST_F(Port_Test, RtsOnALineWithoutModemLinesFailsEachTimeAndTheLineWorks)
{
    Open_Port();
    namespace comm = platform::comm;
    // On, off and on again: the last round repeats an earlier request, so a failure remembered as
    // done, or reported only once, would show.
    for (bool rts : { true, false, true }) {
        SCOPED_TRACE(rts ? "on" : "off");
        const comm::Comm_Result r = form->MSComm1.Set_RTSEnable(rts);
        EXPECT_EQ(r.code, comm::comCantSetState);
        EXPECT_EQ(r.reason, comm::reasons::Cant_Set_Rts);
        // The failed step must not take the port down with it.
        EXPECT_TRUE(form->MSComm1.PortOpen());
    }
    ASSERT_TRUE(form->MSComm1.Set_Output("\x05\x06"));
    EXPECT_EQ(com1->Read_Exactly(2), QByteArray("\x05\x06"));
    com1->Write("\x07");
    // Received data arrives through the event loop, hence the pumping. Looking for the digit and
    // its trailing blank matches the byte with or without a leading zero.
    ASSERT_TRUE(Pump_Until([&] { return form->Text1.Text().contains(QStringLiteral("7 ")); }));
}
