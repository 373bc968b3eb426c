/*
 * Serves Modbus RTU registers on a pty by running libmodbus on a second pty and copying bytes
 * between the two masters. One thread relays in both directions; the other waits for a request,
 * answers it from the register map and records the result. The setters and the result list share a
 * mutex with the answering thread. A single eventfd ends both threads, which must be joined before
 * the libmodbus objects are freed.
 */
#include "tests/peers/Modbus_Peer.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Written by hand: Debian's libmodbus 3.1.6 modbus_set_float_abcd swaps the
// bytes inside each register (1.0 goes out as 80 3F 00 00).
void Put_Float(uint16_t* registers, int address, float value)
{
    // The high half goes first: 1.0f is 0x3F800000, so the registers get 0x3F80 and 0x0000. Both
    // address and address + 1 must lie inside the table.
    const auto bits = std::bit_cast<uint32_t>(value);
    registers[address] = uint16_t(bits >> 16);
    registers[address + 1] = uint16_t(bits & 0xFFFF);
}

std::runtime_error Modbus_Error(const std::string& what)
{
    return std::runtime_error(what + ": " + modbus_strerror(errno));
}

// Both masters are non-blocking; a full pty buffer is waited out.
bool Write_All(int fd, const char* data, ssize_t n, int stop)
{
    // A short write carries on with the rest. A full buffer leads to a poll that also watches the
    // stop eventfd, so an end that is not being read cannot hold up the destructor's join.
    while (n > 0) {
        const ssize_t done = ::write(fd, data, size_t(n));
        if (done > 0) {
            data += done;
            n -= done;
            continue;
        }
        if (done < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd fds[2] = { { fd, POLLOUT, 0 }, { stop, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents)
            return false;
    }
    return true;
}

} // namespace

Modbus_Peer::Modbus_Peer(Pty& device, int unit)
    : device_(device)
{
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_ < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    ctx_ = modbus_new_rtu(own_.Slave_Path().c_str(), 9600, 'N', 8, 1);
    map_ = modbus_mapping_new(0, 0, Register_Count, Register_Count);
    if (!ctx_ || !map_ || modbus_set_slave(ctx_, unit) != 0
        // Generous: only a frame cut short ever waits this long.
        || modbus_set_byte_timeout(ctx_, 2, 0) != 0
        || modbus_connect(ctx_) != 0) {
        // The text is built first, because the cleanup calls below may change errno.
        const auto error = Modbus_Error("libmodbus on " + own_.Slave_Path());
        if (map_)
            modbus_mapping_free(map_);
        if (ctx_)
            modbus_free(ctx_);
        ::close(stop_);
        throw error;
    }
    // Started last: the threads use ctx_, map_ and stop_, and the failure path above has no thread
    // to join.
    bridge_ = std::thread([this] { Bridge(); });
    server_ = std::thread([this] { Serve(); });
}

Modbus_Peer::~Modbus_Peer()
{
    // Nothing reads the eventfd, so this one write keeps it readable for both threads and for a
    // waiting Write_All.
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    server_.join();
    bridge_.join();
    modbus_close(ctx_);
    modbus_free(ctx_);
    modbus_mapping_free(map_);
    ::close(stop_);
}

void Modbus_Peer::Set_Holding_Float(int address, float value)
{
    std::lock_guard lock(mutex_);
    Put_Float(map_->tab_registers, address, value);
}

void Modbus_Peer::Set_Input_Float(int address, float value)
{
    std::lock_guard lock(mutex_);
    Put_Float(map_->tab_input_registers, address, value);
}

std::vector<Modbus_Peer::Indication> Modbus_Peer::Indications() const
{
    std::lock_guard lock(mutex_);
    return indications_;
}

void Modbus_Peer::Bridge()
{
    const int window = device_.Master_Fd();
    const int peer = own_.Master_Fd();
    char buf[4096];
    for (;;) {
        pollfd fds[3] = { { window, POLLIN, 0 }, { peer, POLLIN, 0 }, { stop_, POLLIN, 0 } };
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[2].revents)
            return;
        // Row i matches fds[i]: read from the first, write to the second.
        const int ends[2][2] = { { window, peer }, { peer, window } };
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & (POLLERR | POLLNVAL))
                return;
            if (!(fds[i].revents & POLLIN))
                continue;
            const ssize_t n = ::read(ends[i][0], buf, sizeof buf);
            if (n > 0 && !Write_All(ends[i][1], buf, n, stop_))
                return;
        }
    }
}

void Modbus_Peer::Serve()
{
    uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        // modbus_receive would wait for a first byte forever; it is only
        // called once one is there, so the thread can be told to stop.
        pollfd fds[2] = { { modbus_get_socket(ctx_), POLLIN, 0 }, { stop_, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents || (fds[0].revents & (POLLERR | POLLNVAL)))
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int rc = modbus_receive(ctx_, request);
        // Taken before the lock and the reply can overwrite errno.
        const int error = rc < 0 ? errno : 0;
        // Held across the reply, so a setter cannot change a float's registers while they are
        // being read for the answer.
        std::lock_guard lock(mutex_);
        if (rc > 0)
            modbus_reply(ctx_, request, rc, map_);
        indications_.push_back({ rc, error });
    }
}
