// An adapter that drops out and comes back under the same stable name: with
// the port's reconnect option the window waits without a box, says so in the
// check line, records the loss, and polls on once the device is back.
#include "tests/support/Form_Fixture.h"
#include "tests/support/Frame.h"
#include "readings/Record.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

namespace {

const QByteArray Reply = QByteArray::fromHex("030304414800004DD9");

// The instrument on the far side of the cable: answers each request whole.
class Answering_Peer {
public:
    explicit Answering_Peer(Pty& pty) : pty_(pty), notifier_(pty.Master_Fd(), QSocketNotifier::Read)
    {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
            pending_ += pty_.Read_Available();
            while (pending_.size() >= 8) {
                pending_.remove(0, 8);
                pty_.Write(Reply);
                ++answered;
            }
        });
    }
    int answered = 0;

private:
    Pty& pty_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};

class Reconnect : public ::testing::Test, protected Form_Harness {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        link = QFile::encodeName(dir.filePath(QStringLiteral("usb-Kelmora_Adapter_A1B2-if00-port0")));
        qputenv("KELMORA_COM1_RECONNECT", "true");
        Plug_In();
        Open_Window_On(link.toStdString());
    }
    void TearDown() override
    {
        Close_Window();
        peer.reset();
        pty.reset();
        qunsetenv("KELMORA_COM1_RECONNECT");
    }

    // A new adapter under the same name, as udev makes its by-id link.
    void Plug_In()
    {
        pty = std::make_unique<Pty>();
        ASSERT_EQ(::symlink(pty->Slave_Path().c_str(), link.constData()), 0);
        peer = std::make_unique<Answering_Peer>(*pty);
    }
    // The adapter pulled out: its line hangs up and its name goes.
    void Pull_Out()
    {
        peer.reset();
        pty->Close_Master();
        ASSERT_EQ(::unlink(link.constData()), 0);
    }
    QString First_Line() const { return form->check_line->Text().section(QLatin1Char('\n'), 0, 0); }

    QTemporaryDir dir;
    QByteArray link;
    std::unique_ptr<Pty> pty;
    std::unique_ptr<Answering_Peer> peer;
};

TEST_F(Reconnect, ThreeDropOutsWhileRecordingAt10MsEachWaitedForAndResumed)
{
    const QString path = dir.filePath(QStringLiteral("record.csv"));
    ASSERT_TRUE(Open_Port());
    ASSERT_TRUE(form->readings->Start_Record(QFile::encodeName(path)));
    form->Text4.Set_Text(QStringLiteral("10"));
    form->Check4.Widget()->click();
    ASSERT_TRUE(Pump_Until([&] { return peer->answered >= 5; }, Limit_Ms));

    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        Pull_Out();
        ASSERT_TRUE(Pump_Until([&] { return form->MSComm1.Waiting_For_Device(); }, Limit_Ms));
        EXPECT_FALSE(form->MSComm1.PortOpen());
        ASSERT_TRUE(Pump_Until([&] { return First_Line() == QStringLiteral("串口已断开，等待设备…"); }, Limit_Ms))
            << First_Line().toStdString();
        ASSERT_TRUE(Pump_Until([&] { return form->check_status.Text().startsWith(QStringLiteral("串口已断开，等待设备…")); },
                               Limit_Ms));
        // A few polls meet the closed port, as they would any closed port.
        const int sent = form->fasong_num;
        ASSERT_TRUE(Pump_Until([&] { return form->fasong_num >= sent + 3; }, Limit_Ms));
        pty.reset();

        Plug_In();
        QElapsedTimer back;
        back.start();
        ASSERT_TRUE(Pump_Until([&] { return form->MSComm1.PortOpen(); }, Limit_Ms));
        std::printf("cycle %d: open again %lld ms after the device came back\n", cycle, qint64(back.elapsed()));
        EXPECT_FALSE(form->MSComm1.Waiting_For_Device());
        // Polling goes on as it was: the same timer, the same buttons, replies read.
        ASSERT_TRUE(Pump_Until([&] { return peer->answered >= 5; }, Limit_Ms));
        ASSERT_TRUE(Pump_Until([&] { return form->Text13.Text() == QStringLiteral("12.500"); }, Limit_Ms));
        EXPECT_NE(form->Check4.Value(), 0);
        EXPECT_TRUE(form->Command19.Enabled());
        EXPECT_FALSE(form->Command1.Enabled());
        EXPECT_NE(First_Line(), QStringLiteral("串口已断开，等待设备…"));
    }
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());

    form->Check4.Widget()->click();
    form->readings->Recording().Stop();
    readings::Record::Settle(Limit_Ms);
    QFile csv(path);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    int lost = 0, opened = 0;
    QString order;
    for (const QByteArray& row : csv.readAll().split('\n')) {
        const QString text = QString::fromUtf8(row);
        if (text.contains(QStringLiteral("已断开"))) {
            ++lost;
            order += QLatin1Char('L');
        } else if (text.contains(QStringLiteral("已打开"))) {
            ++opened;
            order += QLatin1Char('O');
        }
    }
    EXPECT_EQ(lost, 3);
    // The record began on the open line: each loss, then its open again.
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(order, QStringLiteral("LOLOLO"));
}

TEST_F(Reconnect, TheOperatorsCloseEndsTheWaiting)
{
    ASSERT_TRUE(Open_Port());
    Pull_Out();
    ASSERT_TRUE(Pump_Until([&] { return form->MSComm1.Waiting_For_Device(); }, Limit_Ms));
    form->Command19_Click();
    EXPECT_FALSE(form->MSComm1.Waiting_For_Device());
    ASSERT_TRUE(Pump_Until([&] { return First_Line() != QStringLiteral("串口已断开，等待设备…"); }, Limit_Ms));
    pty.reset();
    Plug_In();
    // Several looks' worth: nobody opens the port again.
    Pump_For(Settle_Ms * 2);
    EXPECT_FALSE(form->MSComm1.PortOpen());
    EXPECT_TRUE(form->Command1.Enabled());
    EXPECT_TRUE(boxes.empty());
    // And the open button opens it as ever.
    ASSERT_TRUE(Open_Port());
}

TEST(Reconnect_Off, ALostLineIsToldInItsBoxAsBefore)
{
    Form_Harness h;
    h.Open_Window();
    ASSERT_TRUE(h.Open_Port());
    h.com1->Close_Master();
    ASSERT_TRUE(Pump_Until([&] { return !h.boxes.empty(); }, Limit_Ms));
    EXPECT_TRUE(h.boxes[0].text.contains(QStringLiteral("已断开"))) << h.boxes[0].text.toStdString();
    EXPECT_FALSE(h.form->MSComm1.Waiting_For_Device());
    h.Close_Window();
}

} // namespace
