#pragma once
// libmodbus as the instrument on the other end of the window's serial line.
//
// libmodbus opens a serial device by path, and a pty master has no path, so
// it cannot simply take the master of the window's pair. It gets a pair of
// its own instead, and a thread copies bytes between the two masters: the
// window and libmodbus each open and configure a real tty, as on a cable.

#include "tools/harness/Pty.h"

#include <modbus.h>

#include <mutex>
#include <thread>
#include <vector>

class Modbus_Peer {
public:
    // Serves unit `unit` at 9600,N,8,1 to whoever opens `device`'s slave.
    // Throws std::runtime_error when libmodbus cannot be set up.
    Modbus_Peer(Pty& device, int unit);
    ~Modbus_Peer();
    Modbus_Peer(const Modbus_Peer&) = delete;
    Modbus_Peer& operator=(const Modbus_Peer&) = delete;

    // One IEEE-754 value in two registers, most significant byte first.
    void Set_Holding_Float(int address, float value);
    void Set_Input_Float(int address, float value);

    // What libmodbus made of one incoming frame: the result of
    // modbus_receive. rc > 0: a valid request for this unit, answered
    // (possibly with an exception) before it is listed; rc == 0: ignored, a
    // request for another unit or the frame that libmodbus then takes for
    // that unit's answer; rc < 0: rejected, errno in `error`.
    struct Indication {
        int rc;
        int error;
    };
    std::vector<Indication> Indications() const;

    static constexpr int Register_Count = 0x0200;

private:
    void Bridge();
    void Serve();

    Pty& device_;
    Pty own_;
    int stop_ = -1;   // eventfd: readable once the threads must end
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    mutable std::mutex mutex_;   // guards map_ and indications_
    std::vector<Indication> indications_;
    std::thread bridge_;
    std::thread server_;
};
