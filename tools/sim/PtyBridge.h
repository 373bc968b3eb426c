#pragma once
// Two pseudo-terminal pairs joined master to master. The Modbus server opens
// one slave like a serial port, Kelmora opens the other; a pty master has no
// path of its own, so a single pair could not serve both.

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class Pty_Bridge : public QObject {
    Q_OBJECT
public:
    explicit Pty_Bridge(bool verbose, QObject* parent = nullptr);
    ~Pty_Bridge() override;
    Pty_Bridge(const Pty_Bridge&) = delete;
    Pty_Bridge& operator=(const Pty_Bridge&) = delete;

    bool Open(QString* error);
    void Close();

    QString Server_Path() const { return server_.path; }   // for the Modbus server
    QString Device_Path() const { return device_.path; }   // for Kelmora

signals:
    void failed(const QString& message);

private:
    struct End {
        int master = -1;
        // Held open so the master never sees EIO while no one has the slave open.
        int slave_keep = -1;
        QString path;
        QSocketNotifier* readable = nullptr;
    };

    static bool Open_End(End& end, QString* error);
    static void Close_End(End& end);
    void Forward(End& from, End& to, const char* what);

    bool verbose_;
    End server_;
    End device_;
};
