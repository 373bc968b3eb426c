// kelmora-bench-qt-floor: the least a Qt window polling the demo instrument
// can cost. The floor's transaction (the request with its CRC-16 every
// 10 ms, the reply read, its CRC checked, the float decoded), driven by
// Qt's event loop with a precise timer and a socket notifier, the reading
// shown in a line box of a real window on the display; no logs, no check
// line, nothing else. Runs until SIGTERM.
//
//   kelmora-bench-qt-floor DEVICE
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int Request_Size = 8;
constexpr int Reply_Size = 9;

uint16_t Crc16(const unsigned char* p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelmora-bench-qt-floor DEVICE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    termios t {};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(fd, TCSANOW, &t);
    }
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* reading = new QLineEdit(&window);
    reading->setReadOnly(true);
    layout->addWidget(reading);
    window.show();

    unsigned char request[Request_Size] = { 3, 3, 0x00, 0x10, 0x00, 0x02, 0, 0 };
    const uint16_t crc = Crc16(request, Request_Size - 2);
    request[6] = uint8_t(crc & 0xFF);
    request[7] = uint8_t(crc >> 8);
    unsigned char reply[64];
    size_t got = 0;

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        got = 0;
        if (::write(fd, request, Request_Size) != Request_Size)
            std::perror("write");
    });
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] {
        const ssize_t r = ::read(fd, reply + got, sizeof reply - got);
        if (r <= 0)
            return;
        got += size_t(r);
        if (got < Reply_Size)
            return;
        if (Crc16(reply, Reply_Size - 2) != uint16_t(reply[Reply_Size - 2] | reply[Reply_Size - 1] << 8))
            return;
        const uint32_t bits = uint32_t(reply[3]) << 24 | uint32_t(reply[4]) << 16 | uint32_t(reply[5]) << 8 | reply[6];
        float value;
        std::memcpy(&value, &bits, sizeof value);
        reading->setText(QString::number(double(value), 'f', 3));
    });
    timer.start(10);
    const int rc = app.exec();
    ::close(fd);
    return rc;
}
