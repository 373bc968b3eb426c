// Holds a serial device open the way another serial program would, until
// its standard input closes. Prints "OPEN" once it holds the device.
//
//   faults_port_holder DEVICE                  through the port library
//   faults_port_holder --lock FORMAT FILE DEVICE
//                                              as a program of its own: opens
//       DEVICE itself and writes its lock FILE in FORMAT, "plain" ("%10d\n"),
//       "minicom" ("%10d minicom root\n") or "library" ("pid\nname\nhost\n"
//       as the port library writes it, without its file lock), and removes
//       the lock when it ends.
#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void Hold_Until_Stdin_Closes()
{
    char buf[64];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
}

std::string Lock_Text(const char* format)
{
    char line[64];
    if (std::strcmp(format, "plain") == 0) {
        std::snprintf(line, sizeof line, "%10d\n", int(::getpid()));
        return line;
    }
    if (std::strcmp(format, "minicom") == 0) {
        std::snprintf(line, sizeof line, "%10d minicom root\n", int(::getpid()));
        return line;
    }
    if (std::strcmp(format, "library") == 0) {
        char name[64] = {}, host[256] = {};
        FILE* comm = std::fopen("/proc/self/comm", "r");
        if (!comm || !std::fgets(name, sizeof name, comm))
            return {};
        std::fclose(comm);
        name[std::strcspn(name, "\n")] = '\0';
        ::gethostname(host, sizeof host - 1);
        return std::to_string(::getpid()) + "\n" + name + "\n" + host + "\n";
    }
    return {};
}

int Hold_With_Own_Lock(const char* format, const char* lock, const char* device)
{
    const std::string text = Lock_Text(format);
    if (text.empty()) {
        std::fprintf(stderr, "unknown lock format %s\n", format);
        return 2;
    }
    const int dev = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (dev < 0) {
        std::printf("FAILED %s\n", std::strerror(errno));
        return 1;
    }
    const int fd = ::open(lock, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        std::printf("FAILED lock %s\n", std::strerror(errno));
        return 1;
    }
    ::close(fd);
    std::printf("OPEN\n");
    std::fflush(stdout);
    Hold_Until_Stdin_Closes();
    ::unlink(lock);
    ::close(dev);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--lock") == 0)
        return Hold_With_Own_Lock(argv[2], argv[3], argv[4]);
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: faults_port_holder DEVICE | --lock FORMAT FILE DEVICE\n");
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    if (!port.open(QIODevice::ReadWrite)) {
        std::printf("FAILED %s\n", port.errorString().toLocal8Bit().constData());
        return 1;
    }
    std::printf("OPEN\n");
    std::fflush(stdout);
    Hold_Until_Stdin_Closes();
    port.close();
    return 0;
}
