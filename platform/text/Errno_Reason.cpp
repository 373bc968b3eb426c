#include "platform/text/Errno_Reason.h"

#include <QFile>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace platform::text {

QString Errno_Reason(int err)
{
    switch (err) {
    case ENOENT: return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR: return QStringLiteral("路径中有一部分不是文件夹");
    case EACCES: return QStringLiteral("没有权限");
    case EPERM: return QStringLiteral("不允许该操作");
    case EROFS: return QStringLiteral("文件系统是只读的");
    case ENOSPC: return QStringLiteral("磁盘已满");
    case EDQUOT: return QStringLiteral("超出磁盘配额");
    case EIO: return QStringLiteral("输入/输出错误");
    case ELOOP: return QStringLiteral("符号链接层数过多");
    case ENAMETOOLONG: return QStringLiteral("文件名太长");
    case EBUSY: return QStringLiteral("设备或资源忙");
    case ENXIO: return QStringLiteral("设备不存在或未连接");
    case ENODEV: return QStringLiteral("没有这样的设备");
    case EISDIR: return QStringLiteral("这是一个文件夹");
    case ETXTBSY: return QStringLiteral("文件正在被执行，无法写入");
    case EMFILE: return QStringLiteral("本程序打开的文件太多");
    case ENFILE: return QStringLiteral("系统打开的文件太多");
    case ENOMEM: return QStringLiteral("内存不足");
    case EEXIST: return QStringLiteral("文件已存在");
    case EINVAL: return QStringLiteral("参数无效");
    // EWOULDBLOCK is the same number on Linux, so a case of its own would be a duplicate label.
    case EAGAIN: return QStringLiteral("资源暂时不可用");
    case EFBIG: return QStringLiteral("文件太大");
    case ENOTTY: return QStringLiteral("不是终端设备");
    case ETIMEDOUT: return QStringLiteral("超时");
    default:
        break;
    }
    return QStringLiteral("系统错误 %1（%2）").arg(err).arg(QString::fromLocal8Bit(std::strerror(err)));
}

QString Errno_Text(const char* what)
{
    const int err = errno;   // before anything else can change it
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(err)));
}

// Takes one whole UTF-8 sequence or one escaped byte at a time, so a bad byte cannot spoil the
// text after it: 61 FF 62 becomes a\xffb.
QString Readable_Path(const QByteArray& encoded)
{
    QString out;
    const char* p = encoded.constData();
    const char* end = p + encoded.size();
    while (p < end) {
        // The longest run that decodes cleanly goes in as text.
        const auto c = static_cast<unsigned char>(*p);
        // The top bits of the first byte give the length: 0xE4 >> 4 is 0xE, so 3. A stray
        // continuation byte such as 0x80 matches no pattern and gets 0.
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && p + len <= end;
        for (int i = 1; ok && i < len; ++i)
            ok = (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
        // The bit patterns alone would pass overlong forms such as C0 80; the decoder turns those
        // into U+FFFD, and they are escaped instead.
        if (ok && len > 1) {
            const QString s = QString::fromUtf8(p, len);
            ok = s.size() >= 1 && !s.contains(QChar::ReplacementCharacter);
        }
        if (ok) {
            out += QString::fromUtf8(p, len);
            p += len;
        } else {
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
            ++p;
        }
    }
    return out;
}

QString Readable_Path(const QString& path) { return Readable_Path(QFile::encodeName(path)); }

QByteArray Name_From_Text(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) == '\\' && i + 3 < utf8.size() && utf8.at(i + 1) == 'x') {
            bool ok = false;
            const int byte = utf8.mid(i + 2, 2).toInt(&ok, 16);
            if (ok && byte >= 0x80 && std::isxdigit(static_cast<unsigned char>(utf8.at(i + 2)))
                && std::isxdigit(static_cast<unsigned char>(utf8.at(i + 3)))) {
                out += char(byte);
                i += 3;
                continue;
            }
        }
        out += utf8.at(i);
    }
    return out;
}

} // namespace platform::text
