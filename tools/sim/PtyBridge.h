#pragma once
// Pseudo-terminal pairs joined master to master: one for Kelmora (the line)
// and one per unit, whose Modbus server opens its slave like a serial port.
// A pty master has no path of its own, so a single pair could not serve
// both sides. The line's settings are what Kelmora set on its slave: a unit
// hears the line only as the line model says.

#include "tools/sim/Line_Model.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <vector>

class QSocketNotifier;
class QTimer;

class Pty_Bridge : public QObject {
    Q_OBJECT
public:
    explicit Pty_Bridge(bool verbose, QObject* parent = nullptr);
    ~Pty_Bridge() override;
    Pty_Bridge(const Pty_Bridge&) = delete;
    Pty_Bridge& operator=(const Pty_Bridge&) = delete;

    // One server end per unit, each with the line settings it listens at.
    bool Open(const QList<Line_Framing>& units, QString* error);
    void Close();

    QString Server_Path(int unit) const { return servers_[size_t(unit)].path; }
    QString Device_Path() const { return device_.path; }   // for Kelmora

signals:
    void failed(const QString& message);

private:
    struct End {
        int master = -1;
        // Held open so the master never sees EIO while no one has the slave
        // open; on the line's end it is also where its settings are read.
        int slave_keep = -1;
        QString path;
        QSocketNotifier* readable = nullptr;
        Line_Framing framing;
        // A unit's server frames requests by the silence between them: two
        // that reach it closer together than that are held apart.
        QElapsedTimer last_put;
        QList<QByteArray> held;
        QTimer* release = nullptr;
    };

    static bool Open_End(End& end, QString* error);
    static void Close_End(End& end);
    // Reads what `from` has; false when it is gone.
    bool Take(End& from, QByteArray* bytes);
    void Put(End& to, const QByteArray& bytes, const char* what);
    void Request();
    void To_Unit(End& unit, const QByteArray& bytes);
    void Release(End& unit);
    void Reply(size_t unit);
    Line_Framing Line() const;

    bool verbose_;
    End device_;
    std::vector<End> servers_;
};
