// run.sh's demo (run_on_sim of scripts/sim.sh) in a terminal of its own:
// bash, the real kelmora-sim and the real Kelmora (offscreen) on a
// pseudo-terminal whose session they are, ended the ways a terminal ends
// them. Nothing may be left: no process of the session, no temporary
// file, no lock file.

#include "tests/sim/Proc.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Generous failure limits; a sanitizer build starts slowly.
constexpr int Start_Limit_Ms = 60000;
constexpr int End_Limit_Ms = 30000;

enum class Ending { Ctrl_C, Hang_Up, Term };

struct Ending_Case {
    const char* name;
    Ending how;
};

void PrintTo(const Ending_Case& c, std::ostream* os)
{
    *os << c.name;
}

// bash as the leader of a new session on a pseudo-terminal, running
// run.sh's demo part with TMPDIR in a folder of the test's own.
class Terminal_Session {
public:
    Terminal_Session(const QString& tmpdir, const QString& runtime_dir)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("TMPDIR=", 0) != 0 && v.rfind("XDG_RUNTIME_DIR=", 0) != 0
                && v.rfind("KELMORA_COM1=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("TMPDIR=" + tmpdir.toStdString());
        env.push_back("XDG_RUNTIME_DIR=" + runtime_dir.toStdString());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        const std::vector<std::string> args { "bash", "-c",
            "set -euo pipefail; source \"$1\"; run_on_sim \"$2\"", "bash", SIM_SH, BIN_DIR };
        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        leader_ = ::fork();
        if (leader_ == 0) {
            // Only async-signal-safe calls from here on.
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            if (slave > 2)
                ::close(slave);
            ::close(master_);
            ::execve("/bin/bash", argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(slave);
    }

    ~Terminal_Session()
    {
        // Whatever a failed case left running goes, so the next starts clean.
        if (leader_ > 0) {
            for (const Member& m : Session_Members(leader_))
                ::kill(m.pid, SIGKILL);
            if (!reaped_)
                ::waitpid(leader_, nullptr, 0);
        }
        Close_Terminal();
    }

    Terminal_Session(const Terminal_Session&) = delete;
    Terminal_Session& operator=(const Terminal_Session&) = delete;

    pid_t Leader() const { return leader_; }
    const QByteArray& Output() const { return output_; }

    // Reads what the terminal shows, for at most `ms`.
    void Drain(int ms)
    {
        if (master_ < 0)
            return;
        pollfd p { master_, POLLIN, 0 };
        if (::poll(&p, 1, ms) <= 0)
            return;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0)
            output_.append(buf, n);
    }

    void Type(const char* keys) { (void)!::write(master_, keys, std::strlen(keys)); }

    void Close_Terminal()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    // Waits for bash to end; false at the limit.
    bool Ended(int* status)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < End_Limit_Ms) {
            const pid_t r = ::waitpid(leader_, status, WNOHANG);
            if (r == leader_) {
                reaped_ = true;
                return true;
            }
            Drain(50);
        }
        return false;
    }

private:
    int master_ = -1;
    pid_t leader_ = -1;
    bool reaped_ = false;
    QByteArray output_;
};

QStringList Names(const QList<Member>& members)
{
    QStringList names;
    for (const Member& m : members)
        names << QStringLiteral("%1 %2").arg(m.pid).arg(m.name);
    return names;
}

class Run_Script_Ends : public ::testing::TestWithParam<Ending_Case> { };

TEST_P(Run_Script_Ends, LeavingNoProcessTemporaryFileOrLock)
{
    const Ending_Case& c = GetParam();
    QTemporaryDir tmpdir;
    QTemporaryDir runtime_dir;
    ASSERT_TRUE(tmpdir.isValid() && runtime_dir.isValid());
    Terminal_Session session(tmpdir.path(), runtime_dir.path());
    ASSERT_GT(session.Leader(), 0) << std::strerror(errno);

    // Started once both programs are up and handle the stop signals.
    QElapsedTimer t;
    t.start();
    pid_t sim = -1;
    pid_t program = -1;
    while ((sim < 0 || program < 0) && t.elapsed() < Start_Limit_Ms) {
        session.Drain(50);
        for (const Member& m : Session_Members(session.Leader())) {
            if (m.name == QLatin1String("kelmora-sim") && Handles_Stop_Signals(m.pid))
                sim = m.pid;
            if (m.name == QLatin1String("Kelmora") && Handles_Stop_Signals(m.pid))
                program = m.pid;
        }
    }
    ASSERT_GT(sim, 0) << session.Output().toStdString();
    ASSERT_GT(program, 0) << session.Output().toStdString();
    while (!session.Output().contains("Demo instrument on /dev/pts/") && t.elapsed() < Start_Limit_Ms)
        session.Drain(50);
    ASSERT_TRUE(session.Output().contains("Demo instrument on /dev/pts/")) << session.Output().toStdString();
    const QStringList locks = Pty_Locks(sim);
    ASSERT_FALSE(locks.isEmpty()) << "the simulator's port holds no lock file";

    switch (c.how) {
    case Ending::Ctrl_C:
        session.Type("\x03");
        break;
    case Ending::Hang_Up:
        // The terminal closes, and the shell that ran the script passes the
        // hang-up on to its job.
        session.Close_Terminal();
        ::kill(-session.Leader(), SIGHUP);
        break;
    case Ending::Term:
        ::kill(-session.Leader(), SIGTERM);
        break;
    }

    int status = 0;
    ASSERT_TRUE(session.Ended(&status)) << session.Output().toStdString();
    if (c.how == Ending::Ctrl_C) {
        const bool zero_or_130 = (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 130))
            || (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
        EXPECT_TRUE(zero_or_130) << "status " << status << "\n" << session.Output().toStdString();
    }

    QList<Member> left = Session_Members(session.Leader());
    while (!left.isEmpty() && t.elapsed() < Start_Limit_Ms + End_Limit_Ms) {
        QThread::msleep(50);
        left = Session_Members(session.Leader());
    }
    EXPECT_EQ(Names(left).join(", ").toStdString(), "") << "still running\n" << session.Output().toStdString();
    for (const QString& lock : locks)
        EXPECT_NE(Lock_Holder(lock), sim) << lock.toStdString() << " left behind";
    EXPECT_EQ(QDir(tmpdir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                  .join(", ")
                  .toStdString(),
              "") << "left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(Table, Run_Script_Ends, ::testing::Values(
    Ending_Case { "CtrlC", Ending::Ctrl_C },
    Ending_Case { "HangUp", Ending::Hang_Up },
    Ending_Case { "Term", Ending::Term }),
    [](const ::testing::TestParamInfo<Ending_Case>& info) { return std::string(info.param.name); });

} // namespace
