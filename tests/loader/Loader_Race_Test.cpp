// The library mapped is the file the checker tried: libTindral.so swapped
// between a sound and a crashing library over and over while the probe
// starts, the way an update swaps a versioned link.
#include "tests/support/Run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int Starts = 300;

TEST(LoaderRace, TheLibraryMappedIsTheOneChecked)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString app = root.path();
    for (const auto& [from, to] : {std::pair {PROBE_FILE, "probe"}, std::pair {CHECKER_FILE, "kelmora-libcheck"}}) {
        ASSERT_TRUE(QFile::copy(from, app + "/" + to));
        ASSERT_TRUE(QFile::setPermissions(app + "/" + to, QFile::permissions(from)));
    }
    ASSERT_TRUE(QFile::copy(TINDRAL_FILE, app + "/good"));
    ASSERT_TRUE(QFile::copy(BAD_CRASH_FILE, app + "/bad"));
    const QByteArray next = QFile::encodeName(app + "/next"), lib = QFile::encodeName(app + "/libTindral.so");
    ASSERT_EQ(::symlink("good", lib.constData()), 0);

    // Each swap is one rename of a fresh link: the name always leads to one
    // of the two, and neither file itself changes.
    std::atomic<bool> stop {false};
    std::atomic<long> swaps {0};
    std::atomic<int> renamer_error {0};
    std::thread renamer([&] {
        for (bool to_bad = true; !stop.load(std::memory_order_relaxed); to_bad = !to_bad) {
            if (::symlink(to_bad ? "bad" : "good", next.constData()) != 0
                || ::rename(next.constData(), lib.constData()) != 0) {
                renamer_error = errno;
                return;
            }
            swaps.fetch_add(1, std::memory_order_relaxed);
            sched_yield();
        }
    });

    // The crashes this looks for leave no core files behind.
    rlimit no_core {0, 0};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &no_core), 0);
    no_core.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LD_LIBRARY_PATH");
    int values = 0, refused = 0, died = 0;
    QStringList odd;
    for (int i = 0; i < Starts; ++i) {
        const long swaps_before = swaps.load();
        const Run_Result r = Run_Program(app + "/probe", {}, app, env);
        const QString output = r.output.trimmed();
        if (r.finished && r.exit_code == 0 && output == "1")
            ++values;
        else if (r.finished && r.exit_code == 1 && output.contains("libTindral.so："))
            ++refused;
        else {
            ++died;
            if (odd.size() < 5)
                odd << (r.finished ? QString("exit code %1: ").arg(r.exit_code) : QString("crashed: ")) + output;
        }
        // Every start raced at least one swap; otherwise wait for the renamer.
        while (swaps.load() == swaps_before && !renamer_error)
            sched_yield();
    }
    stop = true;
    renamer.join();
    ASSERT_EQ(renamer_error, 0) << std::strerror(renamer_error);
    std::printf("%d starts: %d read 1, %d refused the library, %d mapped the crashing one (%ld swaps)\n", Starts,
                values, refused, died, swaps.load());
    EXPECT_EQ(died, 0) << odd.join("\n").toStdString();
    // The sound library is still found while the name keeps changing.
    EXPECT_GT(values, 0);
}

} // namespace
