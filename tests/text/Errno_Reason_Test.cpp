/*
 * Checks the wording given for errno values and the display form of raw path bytes. Errno_Reason
 * must answer the listed causes without Latin letters, and must keep the number of a cause outside
 * that list. Readable_Path must leave valid UTF-8 alone and escape the bytes that are not.
 */
#include "platform/text/Errno_Reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>

using namespace platform::text;

namespace {

bool Has_Latin_Letter(const QString& s)
{
    for (QChar c : s)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return true;
    return false;
}

// Under C the C library speaks English; the operator must still read Chinese.
TEST(ErrnoReason, EveryReportedCauseIsChineseUnderTheCLocale)
{
    // English system text slipping through would contain Latin letters, which the loop below
    // rejects.
    std::setlocale(LC_ALL, "C");
    for (int err : { ENOENT, ENOTDIR, EACCES, EPERM, EROFS, ENOSPC, EDQUOT, EIO, ELOOP, ENAMETOOLONG,
                     EBUSY, ENXIO, ENODEV, EISDIR, ETXTBSY, EMFILE }) {
        const QString text = Errno_Reason(err);
        EXPECT_FALSE(text.isEmpty()) << err;
        EXPECT_FALSE(Has_Latin_Letter(text)) << err << " " << text.toStdString();
    }
    EXPECT_EQ(Errno_Reason(ENOSPC), QStringLiteral("磁盘已满"));
}

TEST(ErrnoReason, AnUnnamedCauseKeepsItsNumberAndTheSystemText)
{
    const QString text = Errno_Reason(EPROTO);
    EXPECT_TRUE(text.contains(QString::number(EPROTO))) << text.toStdString();
}

struct Path_Case {
    QByteArray bytes;
    QString shown;
};

TEST(ReadablePath, BytesThatAreNotUtf8AreEscaped)
{
    // "\xff" and "b" are separate literals because a hex escape takes in every hex digit that
    // follows. A sequence cut short is escaped byte by byte: e4 b8 becomes \xe4\xb8.
    const Path_Case cases[] = {
        { "/dev/ttyUSB0", QStringLiteral("/dev/ttyUSB0") },
        { "/tmp/\xe4\xb8\xad\xe6\x96\x87", QStringLiteral("/tmp/中文") },
        { "/tmp/a\xff" "b", QStringLiteral("/tmp/a\\xffb") },
        { "/tmp/\xe4\xb8", QStringLiteral("/tmp/\\xe4\\xb8") },
        { "/tmp/\xc0\xaf", QStringLiteral("/tmp/\\xc0\\xaf") },      // overlong '/'
        { "/tmp/\xf0\x9f\x98\x80", QStringLiteral("/tmp/😀") },
    };
    for (const Path_Case& c : cases)
        EXPECT_EQ(Readable_Path(c.bytes), c.shown) << c.bytes.toStdString();
}

} // namespace
