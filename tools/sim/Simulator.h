#pragma once
// The demo instrument: Modbus RTU servers (Qt Serial Bus does the protocol),
// one per unit on the one line, each at its own address and line settings,
// holding one instantaneous value and a flow pair as big-endian floats, in
// both the holding and the input registers.

#include "tools/sim/PtyBridge.h"

#include <QElapsedTimer>
#include <QModbusRtuSerialServer>
#include <QObject>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <vector>

struct Sim_Unit {
    int address = 3;
    Line_Framing line;
};

struct Sim_Options {
    std::vector<Sim_Unit> units { Sim_Unit {} };
    std::optional<float> value;     // fixed instantaneous value; otherwise it drifts
    float flow_high = 36.75f;
    float flow_low = 4.125f;
    bool reject = false;            // serve +infinity as the instantaneous value
    bool verbose = false;
};

inline constexpr quint16 Value_Register = 0x0010;
inline constexpr quint16 Flow_Register = 0x0150;
inline constexpr quint16 Register_Count = 0x0200;   // 0x0000..0x01FF answer

// A float as two registers, high word first.
std::array<quint16, 2> Float_Registers(float value);

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(const Sim_Options& options, QObject* parent = nullptr);
    ~Simulator() override;

    bool Start(QString* error);
    void Stop();
    QString Device_Path() const { return bridge_.Device_Path(); }

signals:
    void failed(const QString& message);

private:
    void Tick();
    void Put_Float(quint16 reg, float value);
    void Put_Registers(quint16 reg, std::array<quint16, 2> words);

    Sim_Options options_;
    Pty_Bridge bridge_;
    std::vector<std::unique_ptr<QModbusRtuSerialServer>> servers_;
    QTimer drift_;
    QElapsedTimer clock_;
};
