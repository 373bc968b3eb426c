// What the port writes reaches the line whole and in the order written,
// whether the driver takes a frame at once, in part, or only later.
#include "tests/support/Form_Fixture.h"

#include <QList>

namespace {

using Write_Path = Form_Fixture;

// A frame of `size` bytes that says which frame it is at every byte.
QByteArray Numbered(int frame, int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((frame * 31 + i) & 0xff);
    return out;
}

TEST_F(Write_Path, FrameTakenAtOnceIsToldBeforeTheLoopRuns)
{
    Open_Port();
    QList<QByteArray> told;
    QObject::connect(&form->MSComm1, &platform::comm::MSComm::Output_Written,
                     [&](const QByteArray& frame) { told.append(frame); });
    const QByteArray frame = QByteArray::fromHex("0303001000028428");
    ASSERT_TRUE(form->MSComm1.Set_Output(frame));
    // No event loop pass between the write and the observers.
    ASSERT_EQ(told, QList<QByteArray> { frame });
    EXPECT_EQ(com1->Read_Exactly(8, Limit_Ms), frame);
    Pump_For(20);
    EXPECT_EQ(told.size(), 1);
}

TEST_F(Write_Path, FramesBehindAFullDriverGoOutWholeInOrder)
{
    Open_Port();
    QList<QByteArray> told;
    QObject::connect(&form->MSComm1, &platform::comm::MSComm::Output_Written,
                     [&](const QByteArray& frame) { told.append(frame); });
    // The far end reads nothing until the driver refuses: the frame that
    // filled it went in part, and the rest waits in the port.
    QByteArray sent;
    int frames = 0;
    constexpr int Big = 4093;   // not a divisor of any buffer size
    while (told.size() == frames && frames < 4096) {
        const QByteArray frame = Numbered(frames, Big);
        ASSERT_TRUE(form->MSComm1.Set_Output(frame));
        sent += frame;
        ++frames;
    }
    ASSERT_LT(told.size(), frames) << "the driver never filled";
    // The far end reads what it can: the driver has room again, but the
    // rest still waits in the port, so small frames queue behind it.
    QByteArray got = com1->Read_Available();
    ASSERT_FALSE(got.isEmpty());
    for (int i = 0; i < 5; ++i) {
        const QByteArray frame = Numbered(frames, 8);
        ASSERT_TRUE(form->MSComm1.Set_Output(frame));
        sent += frame;
        ++frames;
    }
    ASSERT_LT(told.size(), frames);
    ASSERT_TRUE(Pump_Until([&] {
        got += com1->Read_Available();
        return got.size() >= sent.size();
    }, Limit_Ms)) << got.size() << " of " << sent.size();
    ASSERT_TRUE(Pump_Until([&] { return told.size() == frames; }, Limit_Ms)) << told.size() << " of " << frames;
    EXPECT_TRUE(got == sent);
    QByteArray in_order;
    for (const QByteArray& frame : told)
        in_order += frame;
    EXPECT_TRUE(in_order == sent);
    // Once the queue is empty a frame goes straight out again.
    const QByteArray last = Numbered(frames, 8);
    ASSERT_TRUE(form->MSComm1.Set_Output(last));
    EXPECT_EQ(told.size(), frames + 1);
    EXPECT_EQ(com1->Read_Exactly(8, Limit_Ms), last);
}

} // namespace
