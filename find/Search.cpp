/*
 * Works out which probe goes out next, how long to wait for it and what its reply means, without
 * touching a port or a clock. The caller loops on Next and answers a Set_Line step with Line_Set
 * and a Send step with Sent, while Bytes gathers the reply. When a wait ends, End_Probe judges the
 * reply and Advance picks the next pair of line setting and address. The state guards this order:
 * a call that does not fit the current state is ignored. The tried table, shared by the sweep and
 * the follow-up queue, keeps a pair from being probed twice.
 */
#include "find/Search.h"

#include "platform/text/Crc16.h"

#include <algorithm>
#include <tuple>

namespace find {

namespace {

constexpr int Request_Bytes = 8;
constexpr int Echo_Bytes = 8;            // a write's reply repeats its first six bytes and a CRC
constexpr int Longest_Frame = check::Max_Frame;
constexpr int64_t Ns = 1'000'000'000;

// Rounds to the nearest nanosecond. At 9600 baud with 10-bit characters, 3.5 characters are 35
// bits, about 3.65 ms.
int64_t Chars_Ns(double chars, const Line_Choice& line)
{
    return int64_t(chars * Char_Bits(line) * double(Ns) / double(line.baud) + 0.5);
}

Verdict Verdict_Of(check::Verdict v)
{
    // Whatever is not one of the three named verdicts counts as garbled, so it is kept as a hint
    // and its address is queued for the other settings.
    switch (v) {
    case check::Verdict::Sound: return Verdict::Sound;
    case check::Verdict::Exception: return Verdict::Exception;
    case check::Verdict::Crc_Error: return Verdict::Crc_Error;
    default: return Verdict::Garbled;
    }
}

} // namespace

QString Settings_Text(const Line_Choice& line)
{
    return QStringLiteral("%1,%2,8,%3").arg(line.baud).arg(QLatin1Char(line.parity)).arg(line.stop_bits);
}

int Char_Bits(const Line_Choice& line)
{
    // With one stop bit this gives 10 bits without parity and 11 with it.
    return 1 + 8 + (line.parity == 'n' ? 0 : 1) + line.stop_bits;
}

std::vector<Line_Choice> Lines(const Plan& plan)
{
    // One empty list in the plan leaves no settings at all, and the constructor then ends the
    // search at once.
    std::vector<Line_Choice> lines;
    for (int32_t baud : plan.bauds)
        for (char parity : plan.parities)
            for (int stop : plan.stop_bits)
                lines.push_back({ baud, parity, stop });
    return lines;
}

QByteArray Probe(const Plan& plan, uint8_t address)
{
    std::array<uint8_t, 6> bytes = plan.request;
    // Set before the CRC is taken, since the CRC covers the address too.
    bytes[0] = address;
    const auto crc = platform::text::Crc_16_Registers(bytes.data(), bytes.size());
    QByteArray frame(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    // The two CRC elements go out in the reverse of their array order.
    frame.append(char(crc[1]));
    frame.append(char(crc[0]));
    return frame;
}

int Reply_Bytes(const Plan& plan)
{
    const uint8_t function = plan.request[1];
    if (function == 3 || function == 4) {
        // The count is a big-endian register count. Each register adds two bytes to the five of
        // unit, function, byte count and CRC, so a count of 2 gives 9 bytes.
        const int count = plan.request[4] << 8 | plan.request[5];
        return std::min(5 + 2 * count, Longest_Frame);
    }
    return Echo_Bytes;
}

int64_t Line_Minimum_Ns(const Plan& plan, const Line_Choice& line)
{
    // For a two-register read at 9600 baud and 10-bit characters: 8 + 9 + 3.5 = 20.5 characters,
    // about 21.4 ms.
    return Chars_Ns(Request_Bytes + Reply_Bytes(plan) + 3.5, line);
}

int64_t Wait_Ns(const Plan& plan, const Line_Choice& line)
{
    // A negative allowance counts as zero, so the wait cannot fall below what the line itself
    // needs.
    return Line_Minimum_Ns(plan, line) + std::max<int64_t>(plan.latency_ns, 0);
}

bool Is_Find(Verdict v)
{
    return v == Verdict::Sound || v == Verdict::Exception;
}

Search::Search(Plan plan)
    : plan_(std::move(plan))
    , lines_(Lines(plan_))
{
    // Clamped before anything is sized: Pair and the tried table depend on both ends, and each
    // address must fit the probe's single byte. A reversed range yields zero addresses and a
    // finished search.
    plan_.first_address = std::clamp(plan_.first_address, 0, 255);
    plan_.last_address = std::clamp(plan_.last_address, 0, 255);
    addresses_ = std::max(0, plan_.last_address - plan_.first_address + 1);
    // Parsed once with unit 0 as a template; End_Probe puts in the real address before judging.
    request_ = check::Parse_Request(Probe(plan_, 0));
    reply_bytes_ = Reply_Bytes(plan_);
    if (lines_.empty() || addresses_ == 0) {
        state_ = State::Done;
        return;
    }
    tried_.assign(lines_.size() * size_t(addresses_), false);
    for (const Line_Choice& line : lines_)
        wait_left_ns_ += int64_t(addresses_) * Wait_Ns(plan_, line);
    sweep_address_ = plan_.first_address;
    Advance();
}

const Line_Choice* Search::Current_Line() const
{
    // Null once the search is done, so callers must check it.
    return state_ != State::Done && line_ < lines_.size() ? &lines_[line_] : nullptr;
}

Search::Step Search::Next(int64_t now_ns)
{
    if (stopped_)
        state_ = State::Done;
    switch (state_) {
    case State::Need_Line:
        state_ = State::Setting_Line;
        return { Step::Kind::Set_Line, lines_[line_], {}, 0 };
    case State::Need_Send:
        state_ = State::Sending;
        frame_ = Probe(plan_, uint8_t(address_));
        reply_.clear();
        return { Step::Kind::Send, lines_[line_], frame_, 0 };
    case State::Setting_Line:
    case State::Sending:
        // Waiting for the driver: nothing new to do.
        return { Step::Kind::Wait, lines_[line_], {}, now_ns };
    case State::Waiting: {
        // Silence ends the probe at this deadline. A complete reply ends it at once, while a
        // partial one extends it until the line has been quiet for 3.5 characters plus the latency
        // allowance.
        const int64_t deadline = sent_ns_ + wait_ns_;
        int64_t end = deadline;
        if (!reply_.isEmpty()) {
            // A result of zero or less is treated as a length not yet known, and the wait goes on.
            const int expected = check::Expected_Length(request_, reply_);
            if (expected > 0 && reply_.size() >= expected)
                end = now_ns;
            else
                end = std::max(deadline, last_byte_ns_ + silence_ns_ + std::max<int64_t>(plan_.latency_ns, 0));
            // A line that never falls silent is cut after a frame's length.
            end = std::min(end, deadline + Chars_Ns(Longest_Frame, lines_[line_]));
        }
        if (now_ns < end)
            return { Step::Kind::Wait, lines_[line_], {}, end };
        End_Probe(now_ns);
        // End_Probe has left the state at Need_Line, Need_Send or Done, so this goes one call deep
        // and the caller gets the next action straight away.
        return Next(now_ns);
    }
    case State::Done:
        break;
    }
    return {};
}

void Search::Line_Set(bool ok)
{
    // After Stop the state is Done, so a late answer from the driver is dropped and cannot revive
    // the search.
    if (state_ != State::Setting_Line)
        return;
    if (!ok) {
        line_failed_ = true;
        state_ = State::Done;
        return;
    }
    // Remembered so that Advance can skip reopening the line while consecutive probes share a
    // setting.
    set_line_ = line_;
    wait_ns_ = Wait_Ns(plan_, lines_[line_]);
    silence_ns_ = Chars_Ns(3.5, lines_[line_]);
    state_ = State::Need_Send;
}

void Search::Sent(int64_t now_ns)
{
    if (state_ != State::Sending)
        return;
    sent_ns_ = now_ns;
    state_ = State::Waiting;
}

void Search::Bytes(const QByteArray& bytes, int64_t now_ns)
{
    // Bytes before the probe left are an earlier probe's late answer.
    if (state_ != State::Waiting || bytes.isEmpty())
        return;
    reply_ += bytes;
    last_byte_ns_ = now_ns;
}

void Search::Stop()
{
    stopped_ = true;
    state_ = State::Done;
}

void Search::End_Probe(int64_t)
{
    ++done_;
    // Marked before the follow-ups are queued below, which keeps this same pair out of the queue.
    tried_[Pair(line_, address_)] = true;
    // Takes off exactly what the constructor added for this pair, so the sum reaches zero when all
    // pairs are done.
    wait_left_ns_ -= Wait_Ns(plan_, lines_[line_]);
    bool found = false;
    if (!reply_.isEmpty()) {
        check::Request asked = request_;
        asked.unit = uint8_t(address_);
        const check::Judgement j = check::Judge(asked, reply_);
        Find f;
        f.address = address_;
        f.line = lines_[line_];
        f.verdict = Verdict_Of(j.verdict);
        f.exception_code = j.exception_code;
        // Measured to the last byte, so the quiet time waited afterwards is not counted.
        f.turnaround_ns = last_byte_ns_ - sent_ns_;
        f.reply = reply_;
        if (f.verdict == Verdict::Sound) {
            if (const auto value = readings::First_Value(reply_))
                f.orders = readings::Byte_Orders(*value);
        }
        found = Is_Find(f.verdict);
        finds_.push_back(std::move(f));
        if (!found) {
            // If address 5 gives a hint at setting 0 of three, (1, 5) and (2, 5) are queued and
            // run before the sweep goes on to address 6 at setting 0. Pairs already tried or
            // queued are left out.
            for (size_t j = 0; j < lines_.size(); ++j) {
                const std::pair<size_t, int> next { j, address_ };
                if (!tried_[Pair(j, address_)] && std::find(follow_.begin(), follow_.end(), next) == follow_.end())
                    follow_.push_back(next);
            }
        }
    }
    reply_.clear();
    if (found && plan_.stop_at_first) {
        state_ = State::Done;
        return;
    }
    Advance();
}

void Search::Advance()
{
    size_t line = 0;
    int address = 0;
    // Queued follow-ups go before the sweep, which keeps its own position and resumes there. The
    // sweep takes every address at one setting before the next setting, which keeps line changes
    // few. Pairs that a follow-up has already covered are skipped when the sweep reaches them.
    for (;;) {
        if (!follow_.empty()) {
            std::tie(line, address) = follow_.front();
            follow_.erase(follow_.begin());
        } else {
            if (sweep_line_ >= lines_.size()) {
                state_ = State::Done;
                return;
            }
            line = sweep_line_;
            address = sweep_address_;
            if (++sweep_address_ > plan_.last_address) {
                sweep_address_ = plan_.first_address;
                ++sweep_line_;
            }
        }
        if (!tried_[Pair(line, address)])
            break;
    }
    line_ = line;
    address_ = address;
    state_ = line_ == set_line_ ? State::Need_Send : State::Need_Line;
}

std::vector<Find> Search::Take_New()
{
    // Returns copies and moves the mark on; the finds stay in the list for Finds(), and a second
    // call with nothing new returns an empty vector.
    std::vector<Find> out(finds_.begin() + qsizetype(taken_), finds_.end());
    taken_ = finds_.size();
    return out;
}

} // namespace find
