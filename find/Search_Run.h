#pragma once
// A search driven on a line: the line set for each setting, each probe
// written and its reply read as it comes, the waits timed on the event loop.

#include "find/Search.h"
#include "platform/comm/MSComm.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace find {

// What the search needs of a line; a test gives its own.
class Probe_Line {
public:
    virtual ~Probe_Line() = default;
    // Opens the port at `line`, closing it first if it is open.
    virtual platform::comm::Comm_Result Open(const Line_Choice& line) = 0;
    virtual void Close() = 0;
    virtual platform::comm::Comm_Result Write(const QByteArray& frame) = 0;
    // Bytes as they are read.
    std::function<void(const QByteArray&)> Received;
};

// A port of the program (COM1, COM2) through a serial control of its own.
class Comm_Line : public Probe_Line {
public:
    explicit Comm_Line(int16_t port);
    platform::comm::Comm_Result Open(const Line_Choice& line) override;
    void Close() override;
    platform::comm::Comm_Result Write(const QByteArray& frame) override;
    platform::comm::MSComm& Comm() { return comm_; }

private:
    platform::comm::MSComm comm_;
    int16_t port_;
};

class Search_Run {
public:
    Search_Run(Probe_Line& line, Plan plan);
    ~Search_Run();
    Search_Run(const Search_Run&) = delete;
    Search_Run& operator=(const Search_Run&) = delete;

    void Start();
    // Ends the search now: the probe on the line is not waited for.
    void Stop();
    bool Running() const { return running_; }
    const Search& State() const { return search_; }
    // Why the line could not be opened or written, when it could not.
    const std::optional<platform::comm::Comm_Result>& Failure() const { return failure_; }

    std::function<void(const Find&)> Found;
    std::function<void()> Progressed;   // after each probe
    std::function<void()> Finished;     // the line is closed by then

private:
    void Pump();
    int64_t Now() const { return clock_.nsecsElapsed(); }

    Probe_Line& line_;
    Search search_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool running_ = false;
    bool pumping_ = false;
    std::optional<platform::comm::Comm_Result> failure_;
};

} // namespace find
