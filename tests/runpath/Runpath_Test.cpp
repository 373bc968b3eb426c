// No program or library of the build may search a directory that depends on
// where it is started from: an empty RUNPATH/RPATH entry means the current
// directory, and so does any relative one.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstring>
#include <elf.h>

namespace {

// Linked programs and shared objects; object files and archives have no
// dynamic section.
bool Is_Linked_Elf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(sizeof(Elf64_Ehdr));
    if (head.size() < EI_NIDENT + 4 || !head.startsWith(QByteArray(ELFMAG, SELFMAG)))
        return false;
    Elf64_Half type = 0;
    std::memcpy(&type, head.constData() + EI_NIDENT, sizeof type);
    return type == ET_EXEC || type == ET_DYN;
}

struct Search_Entry {
    QString tag;    // "runpath" or "rpath"
    QString entry;
};

std::vector<Search_Entry> Search_Entries(const QString& path, QString* error)
{
    QProcess readelf;
    // Read untranslated: the tags are matched as text.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    readelf.setProcessEnvironment(env);
    readelf.start(QStringLiteral("readelf"), { QStringLiteral("-d"), QStringLiteral("-W"), path });
    if (!readelf.waitForFinished(60000) || readelf.exitStatus() != QProcess::NormalExit || readelf.exitCode() != 0) {
        *error = QStringLiteral("readelf failed: ") + QString::fromLocal8Bit(readelf.readAllStandardError());
        return {};
    }
    std::vector<Search_Entry> out;
    const QRegularExpression line(QStringLiteral("Library (runpath|rpath): \\[(.*)\\]"));
    auto it = line.globalMatch(QString::fromLocal8Bit(readelf.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        // Split keeping empty parts: they are exactly what is looked for.
        for (const QString& e : m.captured(2).split(QLatin1Char(':')))
            out.push_back({ m.captured(1), e });
    }
    return out;
}

bool Is_Anchored(const QString& entry)
{
    return entry.startsWith(QLatin1Char('/')) || entry == QLatin1String("$ORIGIN")
        || entry.startsWith(QLatin1String("$ORIGIN/")) || entry == QLatin1String("${ORIGIN}")
        || entry.startsWith(QLatin1String("${ORIGIN}/"));
}

} // namespace

TEST(Runpath, NoBuiltFileSearchesTheCurrentDirectory)
{
    const QString tree = QStringLiteral(BUILD_TREE);
    int checked = 0;
    bool saw_program = false;
    QDirIterator files(tree, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // CMake's compiler probes are not ours, nor the Debian system that the
        // package test installs into (and removes while this test may run).
        if (path.contains(QLatin1String("/CMakeFiles/CMakeScratch/")) || path.contains(QLatin1String("/CompilerId"))
            || path.startsWith(tree + QLatin1String("/fresh-root."))
            || path.startsWith(tree + QLatin1String("/package-cache/")))
            continue;
        if (!Is_Linked_Elf(path))
            continue;
        ++checked;
        saw_program = saw_program || path.endsWith(QLatin1String("/bin/Kelmora"));
        QString error;
        const auto entries = Search_Entries(path, &error);
        ASSERT_TRUE(error.isEmpty()) << path.toStdString() << ": " << error.toStdString();
        for (const auto& e : entries) {
            EXPECT_TRUE(!e.entry.isEmpty() && Is_Anchored(e.entry))
                << path.toStdString() << ": " << e.tag.toStdString() << " entry \"" << e.entry.toStdString()
                << "\" is empty or relative";
        }
    }
    EXPECT_TRUE(saw_program) << "no Kelmora program under " << tree.toStdString();
    EXPECT_GT(checked, 1);
}
