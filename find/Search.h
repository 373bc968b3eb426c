#pragma once
// Finding the instrument: the window's request sent to every address at
// every line setting chosen, most common first, each silent address waited
// for only as long as the line needs. An address that answers with bytes
// that are no reply (a wrong rate, say) is tried at the other settings next. Plain code with the clock passed in;
// whoever drives it opens the line, writes and reads.

#include "check/Reply_Check.h"
#include "readings/Byte_Orders.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace find {

// The program's ten rates, the most common first.
inline constexpr std::array<int32_t, 10> Common_Bauds { 9600, 19200, 38400, 115200, 4800, 57600, 2400, 1200, 600, 300 };
inline constexpr std::array<char, 3> Parities { 'n', 'e', 'o' };
inline constexpr std::array<int, 2> Stop_Bits { 1, 2 };
inline constexpr int First_Address = 1;
inline constexpr int Last_Address = 247;
// USB adapters hold received bytes for their latency timer (often 16 ms).
inline constexpr int64_t Default_Latency_Ns = 20'000'000;

struct Line_Choice {
    int32_t baud = 9600;
    char parity = 'n';
    int stop_bits = 1;
    bool operator==(const Line_Choice&) const = default;
};
// The serial control's settings text: "19200,e,8,1".
QString Settings_Text(const Line_Choice& line);
// Bits of one character: start, eight data, parity, stop.
int Char_Bits(const Line_Choice& line);

struct Plan {
    // The window's request: unit, function, register, count; the unit is
    // replaced by each address tried.
    std::array<uint8_t, 6> request { 3, 3, 0, 0x10, 0, 2 };
    std::vector<int32_t> bauds { Common_Bauds.begin(), Common_Bauds.end() };
    std::vector<char> parities { 'n' };
    std::vector<int> stop_bits { 1 };
    int first_address = First_Address;
    int last_address = Last_Address;
    bool stop_at_first = true;
    int64_t latency_ns = Default_Latency_Ns;
};

// Each line setting in the order tried: baud rate, then parity, then stop bits.
std::vector<Line_Choice> Lines(const Plan& plan);
// The probe for one address, with its CRC.
QByteArray Probe(const Plan& plan, uint8_t address);
// The bytes a full answer to the request has: a read's data, else an echo.
int Reply_Bytes(const Plan& plan);
// How long a silent address is waited for: the request's time on the line,
// the reply's, 3.5 characters and the latency allowance.
int64_t Wait_Ns(const Plan& plan, const Line_Choice& line);
// The same without the allowance: what the line itself needs.
int64_t Line_Minimum_Ns(const Plan& plan, const Line_Choice& line);

enum class Verdict {
    Sound,       // a well-formed reply from that address
    Exception,   // an exception reply: the address is there
    Crc_Error,   // bytes came, but with a bad CRC: a hint
    Garbled,     // bytes came that frame no reply from it: a hint
};
bool Is_Find(Verdict v);

struct Find {
    int address = 0;
    Line_Choice line;
    Verdict verdict = Verdict::Sound;
    uint8_t exception_code = 0;
    std::optional<int64_t> turnaround_ns;   // end of the write to the last byte
    QByteArray reply;
    std::optional<readings::Orders> orders; // the first value of a sound read
};

class Search {
public:
    explicit Search(Plan plan);

    struct Step {
        enum class Kind {
            Set_Line,   // put the line at `line`, then call Line_Set
            Send,       // write `frame`, then call Sent with the time it left
            Wait,       // wait for bytes or `until_ns`, then call Next again
            Done,
        } kind = Kind::Done;
        Line_Choice line;
        QByteArray frame;
        int64_t until_ns = 0;
    };
    // What to do now; call again after each event and at each deadline.
    Step Next(int64_t now_ns);
    void Line_Set(bool ok);
    void Sent(int64_t now_ns);
    void Bytes(const QByteArray& bytes, int64_t now_ns);
    // Nothing more goes out; the probe on the line is left unjudged.
    void Stop();

    bool Finished() const { return state_ == State::Done; }
    bool Stopped() const { return stopped_; }
    bool Line_Failed() const { return line_failed_; }
    // Finds and hints, as they came.
    const std::vector<Find>& Finds() const { return finds_; }
    // The finds judged since the last call.
    std::vector<Find> Take_New();

    int64_t Probes_Total() const { return int64_t(lines_.size()) * addresses_; }
    int64_t Probes_Done() const { return done_; }
    // The rest, were every address silent.
    int64_t Time_Left_Ns() const { return state_ == State::Done ? 0 : wait_left_ns_; }
    const Line_Choice* Current_Line() const;
    int Current_Address() const { return address_; }

private:
    enum class State { Need_Line, Setting_Line, Need_Send, Sending, Waiting, Done };
    void End_Probe(int64_t now_ns);
    void Advance();
    size_t Pair(size_t line, int address) const { return line * size_t(addresses_) + size_t(address - plan_.first_address); }

    Plan plan_;
    std::vector<Line_Choice> lines_;
    int addresses_ = 0;
    check::Request request_;
    int reply_bytes_ = 0;
    State state_ = State::Need_Line;
    // The probe on hand, and the next of the sweep in the order tried.
    size_t line_ = 0;
    int address_ = 0;
    size_t sweep_line_ = 0;
    int sweep_address_ = 0;
    static constexpr size_t No_Line = size_t(-1);
    size_t set_line_ = No_Line;   // the setting the line is at
    // An address that gave bytes is tried at the other settings next.
    std::vector<std::pair<size_t, int>> follow_;
    std::vector<bool> tried_;     // by Pair(line, address)
    int64_t wait_left_ns_ = 0;
    int64_t done_ = 0;
    int64_t wait_ns_ = 0;
    int64_t silence_ns_ = 0;
    int64_t sent_ns_ = 0;
    int64_t last_byte_ns_ = 0;
    QByteArray frame_;
    QByteArray reply_;
    bool stopped_ = false;
    bool line_failed_ = false;
    std::vector<Find> finds_;
    size_t taken_ = 0;
};

} // namespace find
