/*
 * Runs one Modbus server per unit on the bridge's server ends and keeps the same values in the
 * registers of each. The constructor makes the servers and wires up their errors; Start opens the
 * bridge, fills the registers and only then connects the servers. Unless the value is fixed or
 * rejected, a timer then keeps rewriting it through Tick. Stop takes this down in reverse and can
 * be called repeatedly.
 */
#include "tools/sim/Simulator.h"

#include <QModbusDataUnit>
#include <QSerialPort>

#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// The server's own end: irrelevant on a pty, but it sets the silence that
// frames requests, 2 ms here (the bridge keeps requests further apart).
constexpr int Baud = 115200;
// One step a second over a 60 s sine, between 10.0 and 15.0.
constexpr int Drift_Period_Ms = 1000;
constexpr float Drift_Centre = 12.5f;
constexpr float Drift_Amplitude = 2.5f;
constexpr double Drift_Cycle_S = 60.0;

} // namespace

// Splits the IEEE 754 bits without converting the number: 12.5f is 0x41480000, which gives {
// 0x4148, 0x0000 }.
std::array<quint16, 2> Float_Registers(float value)
{
    const auto bits = std::bit_cast<quint32>(value);
    return { quint16(bits >> 16), quint16(bits & 0xFFFF) };
}

Simulator::Simulator(const Sim_Options& options, QObject* parent)
    : QObject(parent)
    , options_(options)
    , bridge_(options.verbose)
{
    connect(&bridge_, &Pty_Bridge::failed, this, &Simulator::failed);
    for (size_t i = 0; i < options_.units.size(); ++i) {
        auto server = std::make_unique<QModbusRtuSerialServer>();
        // The lambda keeps the raw pointer, which stays good when servers_ grows, as only the
        // unique_ptr moves.
        QModbusRtuSerialServer* s = server.get();
        connect(s, &QModbusDevice::errorOccurred, this, [this, s](QModbusDevice::Error e) {
            // Bad requests are answered or dropped by the library; only
            // a broken link is worth stopping for.
            if (e == QModbusDevice::ConnectionError || e == QModbusDevice::ReadError || e == QModbusDevice::WriteError)
                emit failed(QStringLiteral("modbus: ") + s->errorString());
            else if (options_.verbose)
                std::fprintf(stderr, "modbus: %s\n", qPrintable(s->errorString()));
        });
        // servers_ keeps the order of options_.units; Start pairs the two, and the bridge's ends,
        // by index.
        servers_.push_back(std::move(server));
    }
    drift_.setInterval(Drift_Period_Ms);
    connect(&drift_, &QTimer::timeout, this, &Simulator::Tick);
}

Simulator::~Simulator()
{
    Stop();
}

bool Simulator::Start(QString* error)
{
    QList<Line_Framing> lines;
    for (const Sim_Unit& u : options_.units)
        lines.append(u.line);
    // The bridge comes first because the servers' port paths exist only once it is open.
    if (!bridge_.Open(lines, error))
        return false;

    QModbusDataUnitMap map;
    map.insert(QModbusDataUnit::HoldingRegisters, QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, Register_Count));
    map.insert(QModbusDataUnit::InputRegisters, QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, Register_Count));
    for (size_t i = 0; i < servers_.size(); ++i) {
        QModbusRtuSerialServer& server = *servers_[i];
        // The map must be in place before the values are written, since setData refuses registers
        // outside it.
        server.setMap(map);
        server.setServerAddress(options_.units[i].address);
        server.setConnectionParameter(QModbusDevice::SerialPortNameParameter, bridge_.Server_Path(int(i)));
        server.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, Baud);
        server.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
        server.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
        server.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
    }

    Put_Float(Flow_Register, options_.flow_high);
    // A float fills two registers, so the flow pair covers 0x0150 to 0x0153.
    Put_Float(Flow_Register + 2, options_.flow_low);
    // Reject wins over a fixed value; the words are +infinity, exponent bits all set and fraction
    // zero.
    if (options_.reject)
        Put_Registers(Value_Register, { 0x7F80, 0x0000 });
    else if (options_.value)
        Put_Float(Value_Register, *options_.value);
    else {
        // Tick reads the clock, so it starts first; the immediate call puts about 12.5 in place
        // before a server can answer.
        clock_.start();
        Tick();
        drift_.start();
    }

    for (size_t i = 0; i < servers_.size(); ++i) {
        QModbusRtuSerialServer& server = *servers_[i];
        if (!server.connectDevice() || server.state() != QModbusDevice::ConnectedState) {
            *error = QStringLiteral("modbus server on %1: %2").arg(bridge_.Server_Path(int(i)), server.errorString());
            // Servers already connected are disconnected again, so a failed start leaves nothing
            // running.
            Stop();
            return false;
        }
    }
    return true;
}

void Simulator::Stop()
{
    // Servers let go of their ports before the bridge closes the masters, which would hang up the
    // line under them.
    drift_.stop();
    for (auto& server : servers_)
        if (server->state() != QModbusDevice::UnconnectedState)
            server->disconnectDevice();
    bridge_.Close();
}

void Simulator::Tick()
{
    const double t = double(clock_.elapsed()) / 1000.0;
    // 15 s into a cycle the sine is 1 and the value 15.0; at 45 s it is -1 and the value 10.0.
    Put_Float(Value_Register, Drift_Centre + Drift_Amplitude * float(std::sin(2.0 * std::numbers::pi * t / Drift_Cycle_S)));
}

void Simulator::Put_Float(quint16 reg, float value)
{
    Put_Registers(reg, Float_Registers(value));
}

void Simulator::Put_Registers(quint16 reg, std::array<quint16, 2> words)
{
    const QList<quint16> values { words[0], words[1] };
    // Both tables get the words, so a master may read them as holding or as input registers.
    for (auto& server : servers_) {
        server->setData(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, reg, values));
        server->setData(QModbusDataUnit(QModbusDataUnit::InputRegisters, reg, values));
    }
}
