#pragma once
// Judging the replies on the line: which bytes belong to which request, the
// verdict on each reply and the counters since the port was opened. Plain
// code with the clock passed in, so every rule can be tried by a table.

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>

namespace check {

// A reply frame never exceeds the 256 bytes of an RTU message; a line that
// never falls silent is cut there.
constexpr int Max_Frame = 256;
constexpr int64_t Timeout_Ns = 1'000'000'000;

// What a reply is checked against: the request as it went out.
struct Request {
    uint8_t unit = 0;
    uint8_t function = 0;
    int registers = -1;   // the count of a read (function 3 or 4), else -1
};
Request Parse_Request(const QByteArray& frame);

// Modbus counts a character as 11 bits for its silences; a frame of 12
// (parity and two stop bits) takes longer and is counted as it is.
constexpr int Modbus_Char_Bits = 11;

// The silence that ends a frame: 3.5 characters of `char_bits` bits, fixed
// at 1.75 ms above 19200 baud.
int64_t Silence_Ns(int32_t baud, int char_bits = Modbus_Char_Bits);

// How many bytes the reply begun in `reply` will have: > 0 when known;
// 0 when its first bytes must come before anyone can tell; -1 when only a
// silence can end it.
int Expected_Length(const Request& request, const QByteArray& reply);

enum class Verdict {
    Sound,
    Crc_Error,
    Exception,
    Wrong_Unit,
    Wrong_Function,
    Wrong_Length,
    Incomplete,
    Timeout,
};

struct Judgement {
    Verdict verdict = Verdict::Timeout;
    uint8_t exception_code = 0;   // with Verdict::Exception
};
Judgement Judge(const Request& request, const QByteArray& reply);

// One transaction as it ended.
struct Outcome {
    Judgement judgement;
    int length = 0;                      // reply bytes
    std::optional<int64_t> response_ns;  // end of the write to the last byte read
    QByteArray request;                  // as written
    QByteArray reply;                    // as framed
    int64_t written_ns = 0;
    int echo_removed = 0;                // the adapter's echo of the request, taken out on the way
    bool echo_seen = false;              // the request came back whole before the reply
};

// How long after a request's write its reply cannot have begun yet: the
// request's own time on the line and the silence that ends it, at `char_bits` a
// character. A reply that starts sooner was on its way to the request before.
int64_t Earliest_Reply_Ns(int frame_bytes, int32_t baud, int char_bits = Modbus_Char_Bits);

struct Counters {
    int64_t requests = 0;
    int64_t sound = 0;
    int64_t crc_errors = 0;
    int64_t exceptions = 0;
    int64_t timeouts = 0;       // with the incomplete replies
    int64_t other_faults = 0;   // another unit, function or length
    int64_t unsolicited = 0;    // bytes read with no transaction open
    int64_t framed = 0;         // bytes read into a transaction's reply
    int64_t echoed = 0;         // bytes read that were a request's own echo
    // Response times of sound replies.
    int64_t min_ns = 0;
    int64_t max_ns = 0;
    int64_t sum_ns = 0;
    bool operator==(const Counters&) const = default;
};

class Reply_Check {
public:
    // The port was opened: everything starts again.
    void Reset();
    void Set_Baud(int32_t baud) { baud_ = baud; }
    // Bits a character takes on the line; never counted below Modbus_Char_Bits.
    void Set_Char_Bits(int bits) { char_bits_ = bits > Modbus_Char_Bits ? bits : Modbus_Char_Bits; }
    int Char_Bits() const { return char_bits_; }
    int64_t Silence() const { return Silence_Ns(baud_, char_bits_); }

    // A request frame finished writing at `now_ns`, with `waiting` bytes
    // already received and not yet read: those came before it, so they are
    // never its reply. A transaction still waiting for (the rest of) its
    // reply is not ended at once: a reply that begins before this request
    // could have been answered is still its own.
    void Written(const QByteArray& frame, int64_t now_ns, int64_t waiting = 0);
    // Bytes the program read at `now_ns`. Those of a read request's own
    // frame, arriving before any reply byte, are an adapter's echo: a read's
    // reply is never its request.
    void Read(const QByteArray& bytes, int64_t now_ns);
    // The serial control took `n` bytes of the last request's echo out.
    void Echo_Removed(int n);
    // Nothing more came until `now_ns`: ends the transaction if its silence
    // or its timeout is over.
    void Tick(int64_t now_ns);
    // When Tick has something to end, if ever.
    std::optional<int64_t> Deadline_Ns() const;

    // A transaction is open, or an earlier one still waits for its reply.
    bool Open() const { return current_.open || earlier_.open; }
    // How many transactions are open: the current one and the overtaken one.
    int Open_Count() const { return int(current_.open) + int(earlier_.open); }
    const Counters& Totals() const { return totals_; }
    const std::optional<Outcome>& Last() const { return last_; }

    // For watchers: each transaction as it ends, and each run of bytes read
    // with no transaction open, with the time it was read.
    std::function<void(const Outcome&)> Ended;
    std::function<void(const QByteArray&, int64_t)> Unsolicited;

private:
    struct Transaction {
        bool open = false;
        QByteArray frame;
        Request request;
        QByteArray reply;
        int64_t written_ns = 0;
        int64_t last_byte_ns = 0;
        int echo_removed = 0;
        bool echo_seen = false;
        bool echo_looked = false;   // the first reply bytes were seen to be an echo or not
        QByteArray echo_held;       // bytes so far that match the request
    };
    // Takes the part of `bytes` that repeats `t`'s request; returns how many.
    int Take_Echo(Transaction& t, const char* bytes, int n, int64_t now_ns);
    // Takes bytes into `t`'s reply as far as its framing goes; ends it when
    // complete. Returns how many it took.
    int Take(Transaction& t, const char* bytes, int n, int64_t now_ns);
    std::optional<int64_t> Earlier_Deadline_Ns() const;
    void End(Transaction& t);

    int32_t baud_ = 9600;
    int char_bits_ = Modbus_Char_Bits;
    Transaction current_;
    // The transaction a later request overtook while its reply was missing
    // or incomplete; it takes the bytes until it ends.
    Transaction earlier_;
    int64_t earlier_until_ns_ = 0;   // no reply begun by then: it has none
    int64_t owed_ = 0;               // bytes still to read that came before the last write
    Counters totals_;
    std::optional<Outcome> last_;
};

} // namespace check
