#pragma once
// A private settings folder ($XDG_CONFIG_HOME) for each test, and the
// sources of the device map cleared around it.

#include "platform/comm/DeviceMap.h"
#include "platform/comm/Port_Settings.h"

#include <ftw.h>
#include <cstdio>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "operator/Form1.h"
#include "platform/toolkit/Toolkit.h"

#include "tools/harness/Pump.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <unistd.h>
#include <vector>

// GoogleTest finds this by argument lookup, so it has to stay in QString's own namespace, the
// global one.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class Settings_Home {
public:
    Settings_Home()
        : saved_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path()));
        Clear_Sources();
    }
    ~Settings_Home()
    {
        Clear_Sources();
        qputenv("XDG_CONFIG_HOME", saved_);
        // QTemporaryDir removes names by their text, which a name that is
        // not UTF-8 does not survive: everything inside goes by its bytes.
        ::nftw(QFile::encodeName(home_.path()).constData(),
               [](const char* path, const struct stat*, int, FTW* at) { return at->level > 0 ? ::remove(path) : 0; },
               16, FTW_DEPTH | FTW_PHYS);
    }
    Settings_Home(const Settings_Home&) = delete;
    Settings_Home& operator=(const Settings_Home&) = delete;

    QString Home() const { return home_.path(); }
    QString File() const { return home_.path() + QStringLiteral("/kelmora/kelmora.conf"); }

    void Write(const QByteArray& text) const
    {
        QDir().mkpath(home_.path() + QStringLiteral("/kelmora"));
        QFile f(File());
        // A failed ASSERT leaves only this function; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray Read() const
    {
        QFile f(File());
        // A missing file and an empty one both read as empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static void Clear_Sources()
    {
        for (int16_t port : { 1, 2 }) {
            platform::comm::Set_Command_Line_Device(port, {});
            qunsetenv(platform::comm::Environment_Variable(port).constData());
        }
    }

private:
    QTemporaryDir home_;
    QByteArray saved_;
};

// A file of bytes at a path of bytes: names need not be UTF-8.
inline bool Write_Bytes(const QByteArray& path, const QByteArray& text)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    return ::close(fd) == 0 && ok;
}

// Whoever still waits to read the FIFO after the limit gets its writing end
// opened and closed, so that a test of a hang fails instead of hanging.
class Fifo_Watchdog {
public:
    explicit Fifo_Watchdog(QByteArray path)
        : path_(std::move(path))
        , thread_([this] { Run(); })
    {
    }
    ~Fifo_Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Fifo_Watchdog(const Fifo_Watchdog&) = delete;
    Fifo_Watchdog& operator=(const Fifo_Watchdog&) = delete;
    bool Fired() const { return fired_; }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(Limit_Ms), [this] { return done_; })) {
            // Succeeds only while a reader waits in open.
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                fired_ = true;
                ::close(fd);
            }
        }
    }
    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_ { false };
    std::thread thread_;
};

// The window as the program starts it, every box recorded and answered OK.
class Boxed_Window {
protected:
    void Start_Window()
    {
        platform::toolkit::Set_MsgBox_Hook([this](const platform::toolkit::Msg_Request& r) {
            boxes.push_back(r.text);
            return platform::toolkit::Msg_Answer::OK;
        });
        form = std::make_unique<Form1>();
        form->Start();
    }
    void Stop_Window()
    {
        // The form goes first, so that a box shown while it closes is still recorded; the hook
        // holds this object's address and must not outlive it.
        form.reset();
        platform::toolkit::Set_MsgBox_Hook({});
    }

    std::unique_ptr<Form1> form;
    std::vector<QString> boxes;
};
