// The search driven on the real simulator through a serial control of its
// own, as the dialog drives it.

#include "find/Search_Run.h"
#include "platform/comm/DeviceMap.h"
#include "tests/find/Sim_Process.h"
#include "tools/harness/Pump.h"

#include <gtest/gtest.h>

namespace {

using find::Line_Choice;
using find::Plan;
using find::Verdict;

// Run builds and destroys the line and the search itself, so what a test needs afterwards leaves
// it as the returned finds and through failure.
class Search_On_Sim : public ::testing::Test {
protected:
    // The device mapping is set through a free function and outlives a test, so it is emptied
    // here, even after a failed assertion.
    void TearDown() override { platform::comm::Set_Command_Line_Device(1, {}); }

    // Runs the plan on COM1 mapped to `device` to its end.
    std::vector<find::Find> Run(const QString& device, Plan plan)
    {
        platform::comm::Set_Command_Line_Device(1, device);
        find::Comm_Line line(1);
        find::Search_Run run(line, std::move(plan));
        std::vector<find::Find> finds;
        bool finished = false;
        // Both callbacks are in place before Start, so a find or an end reported early is not
        // missed.
        run.Found = [&](const find::Find& f) { finds.push_back(f); };
        run.Finished = [&] { finished = true; };
        run.Start();
        // An ASSERT macro would need a void function; after a timeout the finds gathered so far
        // are still returned.
        EXPECT_TRUE(Pump_Until([&] { return finished; }, 4 * Limit_Ms));
        EXPECT_FALSE(line.Comm().PortOpen());
        failure = run.Failure();
        return finds;
    }
    std::optional<platform::comm::Comm_Result> failure;
};

TEST_F(Search_On_Sim, FindsTheUnitAtItsAddressBaudAndParityAndTheNoiseBeforeIsAHint)
{
    Sim_Process sim({ "--unit", "200", "--baud", "19200", "--parity", "even", "--value", "12.5" });
    ASSERT_FALSE(sim.Device().isEmpty());
    Plan plan;
    // The default bauds put 9600 ahead of 19200, so address 200 is first probed at the wrong rate.
    plan.parities = { 'e' };
    plan.first_address = 195;
    plan.last_address = 205;
    const auto finds = Run(sim.Device(), plan);
    ASSERT_FALSE(failure) << failure->reason.toStdString();

    ASSERT_EQ(finds.size(), 2u);
    // At 9600 the unit's reply is read at the wrong rate.
    EXPECT_EQ(finds[0].address, 200);
    EXPECT_EQ(finds[0].line, (Line_Choice { 9600, 'e', 1 }));
    EXPECT_FALSE(find::Is_Find(finds[0].verdict));
    EXPECT_EQ(finds[1].address, 200);
    EXPECT_EQ(finds[1].line, (Line_Choice { 19200, 'e', 1 }));
    EXPECT_EQ(finds[1].verdict, Verdict::Sound);
    ASSERT_TRUE(finds[1].orders);
    // 12.5 has an exact float form, so plain equality holds.
    EXPECT_EQ(finds[1].orders->abcd, 12.5f);
    EXPECT_TRUE(finds[1].turnaround_ns);
}

TEST_F(Search_On_Sim, TwoUnitsOnOneLineAreBothListed)
{
    Sim_Process sim({ "--unit", "3", "--unit", "9@19200,o,1", "--value", "1" });
    ASSERT_FALSE(sim.Device().isEmpty());
    Plan plan;
    plan.bauds = { 9600, 19200 };
    plan.parities = { 'n', 'o' };
    plan.first_address = 1;
    plan.last_address = 10;
    plan.stop_at_first = false;
    std::vector<find::Find> finds;
    // A unit may also leave noise at settings not its own, so hints are dropped before counting.
    for (const auto& f : Run(sim.Device(), plan))
        if (find::Is_Find(f.verdict))
            finds.push_back(f);
    ASSERT_EQ(finds.size(), 2u);
    EXPECT_EQ(finds[0].address, 3);
    EXPECT_EQ(finds[0].line, (Line_Choice { 9600, 'n', 1 }));
    EXPECT_EQ(finds[1].address, 9);
    EXPECT_EQ(finds[1].line, (Line_Choice { 19200, 'o', 1 }));
}

TEST_F(Search_On_Sim, StopEndsItWithinTheProbeOnTheLine)
{
    Sim_Process sim({ "--unit", "3" });
    ASSERT_FALSE(sim.Device().isEmpty());
    platform::comm::Set_Command_Line_Device(1, sim.Device());
    find::Comm_Line line(1);
    Plan plan;
    // Starting above unit 3 keeps the probes silent, with 148 addresses up to 247 at each setting,
    // so the search is still under way when Stop comes.
    plan.first_address = 100;
    find::Search_Run run(line, plan);
    int writes = 0;
    QObject::connect(&line.Comm(), &platform::comm::MSComm::Output_Written, [&] { ++writes; });
    bool finished = false;
    run.Finished = [&] { finished = true; };
    run.Start();
    ASSERT_TRUE(Pump_Until([&] { return run.State().Probes_Done() >= 3; }, Limit_Ms));
    run.Stop();
    // Done before Stop returns: no probe more, the port closed.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(line.Comm().PortOpen());
    const int64_t done = run.State().Probes_Done();
    // Both counts are taken before pumping, so a probe sent after Stop would show as a change.
    const int written = writes;
    Pump_For(Settle_Ms);
    EXPECT_EQ(writes, written);
    EXPECT_EQ(run.State().Probes_Done(), done);
    // The probe cut off by Stop may be written but not counted: with 3 done, at most 4 writes.
    EXPECT_LE(written, done + 1);
}

TEST_F(Search_On_Sim, APortThatCannotBeOpenedSaysWhy)
{
    // A failed open must also end in Finished, or Run would wait out its limit and fail.
    const auto finds = Run(QStringLiteral("/nonexistent/kelmora-no-such-port"), Plan {});
    EXPECT_TRUE(finds.empty());
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->reason.isEmpty());
}

} // namespace
