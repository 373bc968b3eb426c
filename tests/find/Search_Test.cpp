// The search alone, on a line the test plays with a clock of its own: each
// instrument answers the probes its settings and address fit.

#include "find/Search.h"
#include "tests/support/Bytes.h"
#include "tests/support/Reference_Crc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using find::Line_Choice;
using find::Plan;
using find::Search;
using find::Verdict;

// Nanoseconds in a millisecond; the times handed to the search are in nanoseconds.
constexpr int64_t Ms = 1'000'000;

// What an instrument sends back to `frame` at `line`, and when after the
// write it is all read; nothing for silence.
struct Answer {
    QByteArray bytes;
    int64_t after_ns = 2 * Ms;
    int chunks = 1;   // read in this many pieces, spread over after_ns
};
using Instrument = std::function<std::optional<Answer>(const Line_Choice&, const QByteArray&)>;

// A unit at `address` and `at` that reads the float 12.5 (41 48 00 00).
Instrument Unit(int address, Line_Choice at)
{
    // The settings are captured by value because the returned function outlives this call. The
    // cast matters from address 128 up: where char is signed, 200 is stored as -56 and would never
    // match.
    return [=](const Line_Choice& line, const QByteArray& frame) -> std::optional<Answer> {
        if (uint8_t(frame[0]) != address || line != at)
            return std::nullopt;
        return Answer { With_Crc(QByteArray(1, char(address)) + Hex("03 04 41 48 00 00")) };
    };
}

// sends counts the frames Drive let out, while probes is the search's own count, so a test can
// hold one against the other.
struct Run_Result {
    std::vector<find::Find> finds;
    int64_t elapsed_ns = 0;
    int64_t probes = 0;
    int sends = 0;
    std::vector<Line_Choice> lines_set;
};

// Drives the search to its end, or to `stop_after` sends, on a virtual clock.
Run_Result Drive(Search& search, const std::vector<Instrument>& units, int stop_after = -1)
{
    Run_Result r;
    int64_t now = 0;
    std::vector<std::pair<int64_t, QByteArray>> pending;   // read times and bytes
    // The bound turns a search that never reports Done into a failed expectation instead of a
    // hang.
    for (int guard = 0; guard < 1'000'000; ++guard) {
        const Search::Step step = search.Next(now);
        if (step.kind == Search::Step::Kind::Done)
            break;
        if (step.kind == Search::Step::Kind::Set_Line) {
            r.lines_set.push_back(step.line);
            search.Line_Set(true);
            continue;
        }
        if (step.kind == Search::Step::Kind::Send) {
            // The frame just offered is dropped: Stop is called in place of Sent, and the
            // following Next has to answer Done.
            if (stop_after >= 0 && r.sends == stop_after) {
                search.Stop();
                continue;
            }
            ++r.sends;
            // A write takes one microsecond. Reply times count from the moment given to Sent, so a
            // default answer has a turnaround of exactly 2 ms.
            now += 1000;
            search.Sent(now);
            // Every unit hears every frame, as on a shared line. Readings are taken from the front
            // in the order added, so units answering the same frame must be listed by reply time.
            for (const Instrument& u : units) {
                if (auto a = u(step.line, step.frame)) {
                    // Rounded up so that no byte is left over: 9 bytes in 3 chunks give 3, 3 and
                    // 3, and 8 bytes give 3, 3 and 2, as mid stops at the end. The last piece is
                    // read exactly after_ns after the write.
                    const qsizetype piece = (a->bytes.size() + a->chunks - 1) / a->chunks;
                    for (int c = 0; c < a->chunks; ++c)
                        pending.push_back({ now + a->after_ns * (c + 1) / a->chunks, a->bytes.mid(c * piece, piece) });
                }
            }
            continue;
        }
        // Wait: the next reading before the deadline, else the deadline.
        if (!pending.empty() && pending.front().first <= step.until_ns) {
            // A reading due before the present moment is delivered now, so the clock never runs
            // backwards.
            now = std::max(now, pending.front().first);
            search.Bytes(pending.front().second, now);
            pending.erase(pending.begin());
        } else {
            // Silence jumps straight to the deadline, which makes a silent probe cost its whole
            // wait on this clock.
            now = std::max(now, step.until_ns);
        }
    }
    r.finds = search.Finds();
    r.elapsed_ns = now;
    r.probes = search.Probes_Done();
    return r;
}

TEST(Search_Plan, LinesInOrderBaudThenParityThenStopBits)
{
    Plan plan;
    plan.bauds = { 9600, 19200 };
    plan.parities = { 'n', 'e' };
    plan.stop_bits = { 1, 2 };
    const std::vector<Line_Choice> expected {
        { 9600, 'n', 1 }, { 9600, 'n', 2 }, { 9600, 'e', 1 }, { 9600, 'e', 2 },
        { 19200, 'n', 1 }, { 19200, 'n', 2 }, { 19200, 'e', 1 }, { 19200, 'e', 2 },
    };
    EXPECT_EQ(find::Lines(plan), expected);
    // The order is pinned because other tests count probes by it: 19200 comes straight after 9600.
    EXPECT_EQ(Plan {}.bauds, (std::vector<int32_t> { 9600, 19200, 38400, 115200, 4800, 57600, 2400, 1200, 600, 300 }));
    EXPECT_EQ(find::Settings_Text({ 19200, 'e', 1 }), QStringLiteral("19200,e,8,1"));
}

TEST(Search_Plan, ProbeIsTheWindowsRequestAtEachAddress)
{
    Plan plan;
    // The window's own unit number, 3, is replaced by the probed address, 200 or C8, and the CRC
    // is computed over the changed frame.
    plan.request = { 3, 4, 1, 0x50, 0, 4 };
    EXPECT_EQ(find::Probe(plan, 200).toHex(' '), With_Crc(Hex("C8 04 01 50 00 04")).toHex(' '));
    plan.request = { 3, 3, 0, 0x10, 0, 2 };
    // The CRC bytes are written out here, so this case does not lean on the With_Crc helper and
    // also fixes their order.
    EXPECT_EQ(find::Probe(plan, 3).toHex(' '), Hex("03 03 00 10 00 02 C4 2C").toHex(' '));
}

struct Wait_Case {
    const char* name;
    Line_Choice line;
    std::array<uint8_t, 6> request;
    int reply_bytes;
    int64_t line_ns;   // (8 + reply + 3.5) characters at the line's bits
};

// GoogleTest finds this by its name and prints it for a failing case instead of the raw bytes of
// the struct.
void PrintTo(const Wait_Case& c, std::ostream* os) { *os << c.name; }

class Search_Wait : public ::testing::TestWithParam<Wait_Case> { };

TEST_P(Search_Wait, RequestReplyAndSilenceOnTheLinePlusTheAllowance)
{
    const Wait_Case& c = GetParam();
    Plan plan;
    plan.request = c.request;
    EXPECT_EQ(find::Reply_Bytes(plan), c.reply_bytes);
    // The table holds whole nanoseconds, so one nanosecond of rounding is allowed.
    EXPECT_NEAR(double(find::Line_Minimum_Ns(plan, c.line)), double(c.line_ns), 1.0);
    EXPECT_NEAR(double(find::Wait_Ns(plan, c.line)), double(c.line_ns + 20 * Ms), 1.0);
    // The 20 ms above are the default latency_ns; without it only the time on the line remains.
    plan.latency_ns = 0;
    EXPECT_NEAR(double(find::Wait_Ns(plan, c.line)), double(c.line_ns), 1.0);
}

// A read reply has 5 bytes around its data, so two registers give 9 and four give 13. At 300 baud
// with parity and two stop bits a character has 12 bits: 24.5 * 12 / 300 s is 980 ms. A write is
// answered with 8 bytes, 19.5 characters. The last case asks for 4096 registers, but the reply
// length is held to 256 bytes: 267.5 * 10 / 9600 s.
INSTANTIATE_TEST_SUITE_P(Table, Search_Wait, ::testing::Values(
    // 20.5 characters of 10 bits at 9600: 21.354 ms.
    Wait_Case { "Read2At9600", { 9600, 'n', 1 }, { 3, 3, 0, 0x10, 0, 2 }, 9, 21'354'167 },
    // 11 bits with parity: 20.5 * 11 / 115200 s.
    Wait_Case { "Read2At115200Even", { 115200, 'e', 1 }, { 3, 3, 0, 0x10, 0, 2 }, 9, 1'957'465 },
    Wait_Case { "Read4At300TwoStops", { 300, 'o', 2 }, { 3, 3, 1, 0x50, 0, 4 }, 13, 980'000'000 },
    Wait_Case { "WriteIsEchoed", { 9600, 'n', 1 }, { 3, 6, 0, 0x10, 0, 2 }, 8, 20'312'500 },
    Wait_Case { "LongReadCut", { 9600, 'n', 1 }, { 3, 3, 0, 0, 0x10, 0 }, 256, 278'645'833 }),
    [](const ::testing::TestParamInfo<Wait_Case>& info) { return std::string(info.param.name); });

TEST(Search, FindsTheUnitAtItsSettingsAfterEverySilentAddressBefore)
{
    Plan plan;
    plan.parities = { 'n', 'e' };
    Search search(plan);
    const Run_Result r = Drive(search, { Unit(200, { 19200, 'e', 1 }) });

    ASSERT_EQ(r.finds.size(), 1u);
    const find::Find& f = r.finds[0];
    EXPECT_EQ(f.address, 200);
    EXPECT_EQ(f.line, (Line_Choice { 19200, 'e', 1 }));
    EXPECT_EQ(f.verdict, Verdict::Sound);
    ASSERT_TRUE(f.orders);
    EXPECT_EQ(f.orders->abcd, 12.5f);
    ASSERT_TRUE(f.turnaround_ns);
    EXPECT_EQ(*f.turnaround_ns, 2 * Ms);
    // 9600 n, 9600 e and 19200 n whole, then 200 addresses of 19200 e.
    EXPECT_EQ(r.probes, 3 * 247 + 200);
    EXPECT_TRUE(search.Finished());
    // The first find ends the search, so the untried bauds no longer count as time left.
    EXPECT_EQ(search.Time_Left_Ns(), 0);
    // The line is set once per setting, not per address.
    EXPECT_EQ(r.lines_set.size(), 4u);
}

TEST(Search, EverySilentAddressCostsItsWaitAndNoMore)
{
    Plan plan;
    plan.bauds = { 9600, 115200 };
    Search search(plan);
    // Taken before the first step, so it is the forecast for the whole search.
    const int64_t predicted = search.Time_Left_Ns();
    const Run_Result r = Drive(search, {});
    EXPECT_TRUE(r.finds.empty());
    EXPECT_EQ(r.probes, 2 * 247);
    const int64_t waits = 247 * (find::Wait_Ns(plan, { 9600, 'n', 1 }) + find::Wait_Ns(plan, { 115200, 'n', 1 }));
    EXPECT_EQ(predicted, waits);
    // The waits, the test's own microsecond per write, and at most a
    // millisecond of rounding per probe.
    EXPECT_GE(r.elapsed_ns, waits);
    // The upper bound leaves 494 microseconds for the whole run, one for each write.
    EXPECT_LE(r.elapsed_ns, waits + 2 * 247 * 1000);
}

TEST(Search, AnExceptionReplyProvesTheAddressAndSaysSo)
{
    Plan plan;
    plan.request = { 3, 3, 0x7F, 0, 0, 2 };
    Search search(plan);
    const Run_Result r = Drive(search, { [](const Line_Choice&, const QByteArray& frame) -> std::optional<Answer> {
        if (uint8_t(frame[0]) != 17)
            return std::nullopt;
        // Unit 17 is 11 in hex, 83 is function 3 with its top bit set, and 02 is the exception
        // code.
        return Answer { With_Crc(Hex("11 83 02")) };
    } });
    ASSERT_EQ(r.finds.size(), 1u);
    EXPECT_EQ(r.finds[0].address, 17);
    EXPECT_EQ(r.finds[0].verdict, Verdict::Exception);
    EXPECT_EQ(r.finds[0].exception_code, 2);
    EXPECT_FALSE(r.finds[0].orders);
    // The exception counts as a find, so the search ends at address 17 of the first setting.
    EXPECT_EQ(r.probes, 17);
}

TEST(Search, NoiseAtAWrongBaudIsAHintAndTheSearchGoesOn)
{
    Plan plan;
    const Line_Choice at { 19200, 'n', 1 };
    Search search(plan);
    const Run_Result r = Drive(search, {
        Unit(200, at),
        // At 9600 the unit's reply is read as bytes with a bad CRC.
        [](const Line_Choice& line, const QByteArray& frame) -> std::optional<Answer> {
            if (uint8_t(frame[0]) != 200 || line.baud != 9600)
                return std::nullopt;
            return Answer { Hex("2C 60 22 00 0B FF") };
        },
    });
    ASSERT_EQ(r.finds.size(), 2u);
    EXPECT_EQ(r.finds[0].verdict, Verdict::Crc_Error);
    EXPECT_FALSE(find::Is_Find(r.finds[0].verdict));
    EXPECT_EQ(r.finds[0].line.baud, 9600);
    EXPECT_EQ(r.finds[1].verdict, Verdict::Sound);
    EXPECT_EQ(r.finds[1].line, at);
    // The address that gave noise is tried at the next rate at once.
    EXPECT_EQ(r.probes, 200 + 1);
}

TEST(Search, AnAddressThatGaveBytesIsTriedAtTheOtherSettingsFirstAndNeverTwice)
{
    Plan plan;
    plan.bauds = { 9600, 19200, 38400 };
    plan.first_address = 1;
    plan.last_address = 20;
    plan.stop_at_first = false;
    Search search(plan);
    std::vector<std::pair<int32_t, int>> order;
    const Run_Result r = Drive(search, { [&](const Line_Choice& line, const QByteArray& frame) -> std::optional<Answer> {
        order.push_back({ line.baud, uint8_t(frame[0]) });
        // The follow-up at 19200 is noisy as well, which must not set off another round of
        // follow-ups.
        if (uint8_t(frame[0]) == 5 && line.baud != 38400)
            return Answer { Hex("FF 00 12") };   // noise
        return std::nullopt;
    } });
    ASSERT_GE(order.size(), 7u);
    const std::vector<std::pair<int32_t, int>> start { { 9600, 1 }, { 9600, 2 }, { 9600, 3 }, { 9600, 4 },
        { 9600, 5 }, { 19200, 5 }, { 38400, 5 } };
    EXPECT_EQ(std::vector(order.begin(), order.begin() + 7), start);
    // The sweeps at 19200 and 38400 skip address 5, already tried: 20 + 2 + 19 + 19 probes.
    EXPECT_EQ(order.size(), 3u * 20);
    EXPECT_EQ(r.probes, 3 * 20);
    // Sorting brings equal pairs together for adjacent_find and loses the order, so the check of
    // the start comes first.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end()) << "a setting and address tried twice";
    EXPECT_EQ(r.finds.size(), 2u);   // the two hints
    // 9600, the two follow-ups, then back to the sweep at each rate.
    EXPECT_EQ(r.lines_set.size(), 6u);
}

TEST(Search, ARepliedFrameOfTheWrongUnitIsAHintNotAFind)
{
    Search search(Plan {});
    const Run_Result r = Drive(search, { [](const Line_Choice&, const QByteArray& frame) -> std::optional<Answer> {
        if (uint8_t(frame[0]) != 5)
            return std::nullopt;
        // The CRC is right and only the unit number, 6 instead of 5, is wrong, so the verdict
        // cannot come from the checksum.
        return Answer { With_Crc(Hex("06 03 04 41 48 00 00")) };
    } });
    ASSERT_FALSE(r.finds.empty());
    EXPECT_EQ(r.finds[0].verdict, Verdict::Garbled);
    for (const auto& f : r.finds)
        EXPECT_FALSE(find::Is_Find(f.verdict));
}

TEST(Search, WithoutStoppingAtTheFirstEveryUnitIsListed)
{
    Plan plan;
    plan.stop_at_first = false;
    plan.bauds = { 9600, 19200 };
    Search search(plan);
    // Unit 7 is given last but expected second: finds come in the order of the sweep, all of 9600
    // before 19200.
    const Run_Result r = Drive(search, { Unit(3, { 9600, 'n', 1 }), Unit(200, { 19200, 'n', 1 }), Unit(7, { 9600, 'n', 1 }) });
    ASSERT_EQ(r.finds.size(), 3u);
    EXPECT_EQ(r.finds[0].address, 3);
    EXPECT_EQ(r.finds[1].address, 7);
    EXPECT_EQ(r.finds[2].address, 200);
    EXPECT_EQ(r.probes, 2 * 247);
}

TEST(Search, AReplyInPiecesEndsTheProbeWhenWholeNotAtTheDeadline)
{
    Plan plan;
    plan.bauds = { 300 };
    plan.first_address = 9;
    plan.last_address = 9;
    Search search(plan);
    const Run_Result r = Drive(search, { [](const Line_Choice&, const QByteArray& frame) -> std::optional<Answer> {
        // The pieces are read at about 133, 267 and 400 ms. At 300 baud a two-register read waits
        // 20.5 * 10 / 300 s, about 683 ms, plus the allowance, so the end comes well before the
        // deadline.
        return Answer { With_Crc(QByteArray(1, frame[0]) + Hex("03 04 41 48 00 00")), 400 * Ms, 3 };
    } });
    ASSERT_EQ(r.finds.size(), 1u);
    EXPECT_EQ(r.finds[0].verdict, Verdict::Sound);
    // The turnaround runs to the last piece, not to the first.
    EXPECT_EQ(*r.finds[0].turnaround_ns, 400 * Ms);
    EXPECT_LT(r.elapsed_ns, find::Wait_Ns(plan, { 300, 'n', 1 }));
}

TEST(Search, StopEndsItBeforeTheNextProbe)
{
    Search search(Plan {});
    const Run_Result r = Drive(search, {}, 5);
    // The sixth frame was offered but never let out.
    EXPECT_EQ(r.sends, 5);
    EXPECT_TRUE(search.Finished());
    EXPECT_TRUE(search.Stopped());
    EXPECT_EQ(search.Next(r.elapsed_ns).kind, Search::Step::Kind::Done);
}

TEST(Search, ALineThatCannotBeSetEndsTheSearch)
{
    Search search(Plan {});
    ASSERT_EQ(search.Next(0).kind, Search::Step::Kind::Set_Line);
    search.Line_Set(false);
    // The failure ends the search inside Line_Set, before Next is asked again.
    EXPECT_TRUE(search.Finished());
    EXPECT_TRUE(search.Line_Failed());
    EXPECT_EQ(search.Next(0).kind, Search::Step::Kind::Done);
}

TEST(Search, NothingToTryIsDoneAtOnce)
{
    Plan plan;
    plan.bauds.clear();
    EXPECT_EQ(Search(plan).Next(0).kind, Search::Step::Kind::Done);
    Plan no_addresses;
    // A first address above the last is an empty range; it is not swapped.
    no_addresses.first_address = 10;
    no_addresses.last_address = 9;
    EXPECT_EQ(Search(no_addresses).Next(0).kind, Search::Step::Kind::Done);
}

TEST(Search, BytesBeforeTheProbeLeftAreNoAnswer)
{
    Plan plan;
    plan.bauds = { 9600 };
    plan.first_address = 4;
    plan.last_address = 4;
    Search search(plan);
    ASSERT_EQ(search.Next(0).kind, Search::Step::Kind::Set_Line);
    // The frame is a sound reply from address 4, the very one probed next, so only its timing can
    // rule it out.
    search.Bytes(With_Crc(Hex("04 03 04 41 48 00 00")), 0);   // a late answer to someone else
    search.Line_Set(true);
    ASSERT_EQ(search.Next(0).kind, Search::Step::Kind::Send);
    search.Sent(1000);
    const Search::Step wait = search.Next(1000);
    ASSERT_EQ(wait.kind, Search::Step::Kind::Wait);
    // Reaching the deadline exactly already ends the probe, and with one setting and one address
    // the search ends with it.
    EXPECT_EQ(search.Next(wait.until_ns).kind, Search::Step::Kind::Done);
    EXPECT_TRUE(search.Finds().empty());
}

} // namespace
