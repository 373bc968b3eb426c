// cmake --install into a temporary prefix, the prefix moved elsewhere, and
// the installed Kelmora run from an unrelated directory: it must send the
// default request to a pseudo-terminal and show the reply's value as
// converted by the installed libTindral.so. The operator's clicks come from
// a driver preloaded into the program (see Operator_Driver.cpp).
#include "tools/harness/Pty.h"
#include "tools/harness/Pump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace {

const QByteArray Default_Request = QByteArray::fromHex("030300100002c42c");
// Unit 3, function 3, four bytes: 41 48 00 00 is 12.5.
const QByteArray Reply = QByteArray::fromHex("030304414800004dd9");

struct Finished {
    bool ok = false;
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs a program to its end, pumping the event loop meanwhile; `serve` is
// called on every turn while it runs.
Finished Run_To_End(QProcess& p, const std::function<void()>& serve = {})
{
    Finished f;
    if (!p.waitForStarted(30000)) {
        f.err = p.errorString();
        return f;
    }
    // A generous failure limit, not a speed goal.
    const bool ended = Pump_Until([&] {
        if (serve)
            serve();
        return p.state() == QProcess::NotRunning;
    }, 90000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    f.out = QString::fromUtf8(p.readAllStandardOutput());
    if (p.processChannelMode() != QProcess::MergedChannels)
        f.err = QString::fromUtf8(p.readAllStandardError());
    f.exit_code = p.exitCode();
    f.ok = ended && p.exitStatus() == QProcess::NormalExit;
    if (!ended)
        f.err.prepend(QStringLiteral("[still running, killed]\n"));
    return f;
}

// A line "key=value" of what the driver printed.
std::string Value_Of(const QString& out, const QString& key)
{
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1).toStdString();
    }
    return {};
}

bool Is_Executable(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

TEST(Installed, RunsFromAMovedPrefixAndConvertsThroughTheInstalledLibrary)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString stage = root.filePath(QStringLiteral("stage"));
    const QString prefix = root.filePath(QStringLiteral("moved"));
    const QString work = root.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));

    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND_PATH),
                  { QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), stage });
    const Finished installed = Run_To_End(install);
    ASSERT_TRUE(installed.ok && installed.exit_code == 0) << installed.out.toStdString() << installed.err.toStdString();

    // Nothing may point back into the prefix it was installed to.
    ASSERT_TRUE(QDir().rename(stage, prefix));
    const QString bin = prefix + QStringLiteral("/" INSTALL_BINDIR);
    const QString data = prefix + QStringLiteral("/" INSTALL_DATADIR);
    const QString library = prefix + QStringLiteral("/" INSTALL_PKGLIBDIR "/libTindral.so");
    const QString man1 = prefix + QStringLiteral("/" INSTALL_MANDIR "/man1/");
    if (SIM_INSTALLED) {
        EXPECT_TRUE(Is_Executable(bin + QStringLiteral("/kelmora-sim")));
        EXPECT_TRUE(QFile::exists(man1 + QStringLiteral("kelmora-sim.1.gz")));
    }
    EXPECT_TRUE(QFile::exists(man1 + QStringLiteral("Kelmora.1.gz")));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/doc/kelmora/copyright")));

    {
        SCOPED_TRACE("desktop entry");
        const QString entry = data + QStringLiteral("/applications/kelmora.desktop");
        ASSERT_TRUE(QFile::exists(entry));
        // Optional tool (desktop-file-utils): checked where it is present.
        const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validate.isEmpty()) {
            QProcess v;
            v.setProcessChannelMode(QProcess::MergedChannels);
            v.start(validate, { entry });
            const Finished r = Run_To_End(v);
            // Hints too: two main categories show the entry twice in some menus.
            EXPECT_TRUE(r.ok && r.exit_code == 0 && r.out.trimmed().isEmpty()) << r.out.toStdString();
        }
        // What the entry names is really there in the installed tree.
        QSettings desktop(entry, QSettings::IniFormat);
        desktop.beginGroup(QStringLiteral("Desktop Entry"));
        EXPECT_TRUE(Is_Executable(bin + QLatin1Char('/') + desktop.value(QStringLiteral("Exec")).toString()));
        const QString icon = desktop.value(QStringLiteral("Icon")).toString();
        for (int size : { 16, 24, 32, 48, 64, 128, 256 }) {
            const QString png = data + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) + icon + QStringLiteral(".png");
            EXPECT_EQ(QImage(png).size(), QSize(size, size)) << png.toStdString();
        }
        EXPECT_TRUE(QFile::exists(data + QStringLiteral("/icons/hicolor/scalable/apps/") + icon + QStringLiteral(".svg")));
        QFile raw(entry);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_TRUE(raw.readAll().split('\n').contains("Categories=Development;Electronics;"));
    }

    Pty line;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_LIBRARY_PATH"));
    env.remove(QStringLiteral("KELMORA_COM2"));
    env.insert(QStringLiteral("KELMORA_COM1"), QString::fromStdString(line.Slave_Path()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DRIVER_FILE));
    // In a sanitized build the preloaded driver comes before the sanitizer
    // runtime; that order is harmless here, so its start-up check is off.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));

    QProcess kelmora;
    kelmora.setProcessEnvironment(env);
    kelmora.setWorkingDirectory(work);
    // Recording too: the record's writer must come from the installed tree.
    const QString record = work + QStringLiteral("/record.csv");
    kelmora.start(bin + QStringLiteral("/Kelmora"), { QStringLiteral("--record"), record });
    QByteArray request;
    bool answered = false;
    const Finished run = Run_To_End(kelmora, [&] {
        if (answered)
            return;
        request += line.Read_Available();
        if (request.size() >= Default_Request.size()) {
            line.Write(Reply);
            answered = true;
        }
    });
    const std::string output = run.out.toStdString() + run.err.toStdString();
    EXPECT_EQ(request.toHex(' ').toStdString(), Default_Request.toHex(' ').toStdString());
    ASSERT_TRUE(run.ok) << output;
    EXPECT_EQ(run.exit_code, 0) << output;
    EXPECT_EQ(Value_Of(run.out, QStringLiteral("box")), "") << output;
    EXPECT_EQ(Value_Of(run.out, QStringLiteral("Text13")), "12.500") << output;
    const QString loaded = QString::fromStdString(Value_Of(run.out, QStringLiteral("Tindral")));
    EXPECT_EQ(QFileInfo(loaded).canonicalFilePath().toStdString(), QFileInfo(library).canonicalFilePath().toStdString())
        << output;
    EXPECT_TRUE(Is_Executable(prefix + QStringLiteral("/" INSTALL_PKGLIBDIR "/kelmora-record")));
    QFile rows(record);
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly)) << output;
    const QList<QByteArray> lines = rows.readAll().split('\n');
    ASSERT_GE(lines.size(), 3) << output;
    EXPECT_TRUE(lines[0].startsWith("time,request,reply,"));
    // The reading's row, after the row of the port's opening.
    QByteArray reading;
    for (const QByteArray& l : lines)
        if (reading.isEmpty() && l.contains(",03 03 00 10 00 02 C4 2C,"))
            reading = l;
    EXPECT_TRUE(reading.contains(",03 03 00 10 00 02 C4 2C,03 03 04 41 48 00 00 4D D9,")) << rows.fileName().toStdString();
    EXPECT_TRUE(reading.endsWith(",12.500,,")) << reading.toStdString();
}

} // namespace
