#pragma once
// A pseudo-terminal pair standing in for a serial cable: the program opens
// the slave path like a serial device, the test (or a simulated instrument)
// speaks on the master side.

#include <QByteArray>
#include <string>

class Pty {
public:
    Pty();                      // opens a raw pair; throws std::runtime_error on failure
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& Slave_Path() const { return slave_path_; }
    int Master_Fd() const { return master_; }
    int Slave_Fd() const { return slave_keep_; }

    void Write(const QByteArray& bytes);           // to the program
    QByteArray Read_Available();                   // what the program sent, non-blocking
    // Reads until `n` bytes came or `timeout_ms` passed, pumping the Qt event loop.
    QByteArray Read_Exactly(int n, int timeout_ms = 3000);
    void Close_Master();                           // the other end goes away
    // Baud rate the program set on the line (cfgetospeed of the slave).
    int Slave_Baud() const;

private:
    int master_ = -1;
    int slave_keep_ = -1;   // keeps the pair alive until the program opens the slave
    std::string slave_path_;
};
