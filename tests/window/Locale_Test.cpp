// Qt's own texts follow the system's UI language; the window's own
// captions stay as they are under every locale.
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// One locale setting and the button texts Qt should then show, all in UTF-8.
struct Locale_Row {
    const char* env;   // "NAME=value NAME=value"
    const char* ok;
    const char* cancel;
    const char* save;
};

// Runs the probe in a process of its own, so each row gets a fresh application under its own
// environment. The map is empty after a timeout, a crash or a non-zero exit; on a timeout `all` is
// left untouched.
std::map<QString, QString> Run_Probe(const QString& env_text, std::string* all)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this the machine's own locale would leak into the rows, and the empty row would not
    // mean "no locale named".
    for (const char* name : { "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE" })
        env.remove(QString::fromLatin1(name));
    // "LANG=C LANGUAGE=zh_CN" gives two variables; an empty text gives none.
    for (const QString& pair : env_text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(LOCALE_PROBE), QStringList());
    std::map<QString, QString> out;
    if (!probe.waitForFinished(60000))
        return out;
    const QString text = QString::fromUtf8(probe.readAllStandardOutput());
    *all = text.toStdString() + probe.readAllStandardError().toStdString();
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return out;
    // Only the first space splits, so a value may hold spaces itself: "TITLE a b" gives "TITLE"
    // and "a b".
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out[line.section(QLatin1Char(' '), 0, 0)] = line.section(QLatin1Char(' '), 1);
    return out;
}

} // namespace

TEST(Locale, QtTextsFollowTheUiLanguageAndOursNever)
{
    const Locale_Row rows[] = {
        { "LANG=zh_CN.UTF-8", "确定", "取消", "保存(&S)" },
        { "LC_ALL=zh_CN.UTF-8", "确定", "取消", "保存(&S)" },
        { "LANG=C LANGUAGE=zh_CN", "确定", "取消", "保存(&S)" },
        { "LANG=C", "OK", "Cancel", "&Save" },
        { "LANG=en_US.UTF-8", "OK", "Cancel", "&Save" },
        { "", "OK", "Cancel", "&Save" },
    };
    for (const Locale_Row& row : rows) {
        SCOPED_TRACE(row.env);
        std::string all;
        auto out = Run_Probe(QString::fromUtf8(row.env), &all);
        // Ends the whole test, later rows included, and shows what the probe printed.
        ASSERT_FALSE(out.empty()) << all;
        EXPECT_EQ(out["OK"].toStdString(), row.ok) << all;
        EXPECT_EQ(out["CANCEL"].toStdString(), row.cancel) << all;
        EXPECT_EQ(out["SAVE"].toStdString(), row.save) << all;
        // The same two texts are expected in each row, whatever its locale.
        EXPECT_EQ(out["COMMAND1"].toStdString(), "开启串口") << all;
        EXPECT_EQ(out["TITLE"].toStdString(), "v") << all;
    }
}
