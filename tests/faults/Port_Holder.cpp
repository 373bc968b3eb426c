// Holds a serial device open the way another serial program would, until
// its standard input closes. Prints "OPEN" once it holds the device.
#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: faults_port_holder DEVICE\n");
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    if (!port.open(QIODevice::ReadWrite)) {
        std::printf("FAILED %s\n", port.errorString().toLocal8Bit().constData());
        return 1;
    }
    std::printf("OPEN\n");
    std::fflush(stdout);
    char buf[64];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    port.close();
    return 0;
}
