#include "platform/comm/Port_Settings.h"
#include "platform/comm/Reasons.h"
#include "platform/text/Errno_Reason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::comm {

namespace {

namespace files = platform::files;

// A folder is the system's own EISDIR; other things that are no regular
// file have no errno and are told by their kind.
int Error_Of(int error, files::Write_Failure kind)
{
    return kind == files::Write_Failure::Is_Dir ? EISDIR : error;
}

const QByteArray Group = "ports";
// Far more than any settings file; a bigger one is not ours.
constexpr qint64 Read_Limit = 1 << 20;

bool Is_Group_Line(const QByteArray& t) { return t.startsWith('[') && t.endsWith(']'); }
QByteArray Group_Name(const QByteArray& t) { return t.mid(1, t.size() - 2).trimmed(); }
bool Is_Comment(const QByteArray& t) { return t.startsWith(';') || t.startsWith('#'); }

// COMn as a key, any case; 0 for other keys.
int16_t Port_Of_Key(const QByteArray& key)
{
    if (key.size() < 4 || key.size() > 5 || qstrnicmp(key.constData(), "COM", 3) != 0)
        return 0;
    bool ok = false;
    const int n = key.mid(3).toInt(&ok);
    return ok && n >= 1 && key.at(3) != '0' && key.at(3) != '+' ? int16_t(n) : 0;
}

// The key of a "key=value" line, or 0 if it names no port.
int16_t Port_Of_Line(const QByteArray& line, QByteArray* value = nullptr)
{
    const QByteArray t = line.trimmed();
    const qsizetype eq = t.indexOf('=');
    if (t.isEmpty() || Is_Comment(t) || eq < 0)
        return 0;
    if (value)
        *value = t.mid(eq + 1).trimmed();
    return Port_Of_Key(t.left(eq).trimmed());
}

QString Decode_Value(const QByteArray& raw)
{
    if (raw.size() < 2 || !raw.startsWith('"') || !raw.endsWith('"'))
        return QString::fromUtf8(raw);
    QByteArray out;
    for (qsizetype i = 1; i + 1 < raw.size(); ++i) {
        char c = raw.at(i);
        if (c == '\\' && i + 2 < raw.size()) {
            c = raw.at(++i);
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        }
        out += c;
    }
    return QString::fromUtf8(out);
}

QByteArray Encode_Value(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    if (value.trimmed() == value && !value.startsWith(QLatin1Char('"')) && !utf8.contains('\n')
        && !utf8.contains('\r'))
        return utf8;
    QByteArray out = "\"";
    for (char c : utf8) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c == '\n' ? QByteArray("\\n") : c == '\r' ? QByteArray("\\r") : QByteArray(1, c);
    }
    return out + '"';
}

QByteArray Key_Line(int16_t port, const QString& value)
{
    return "COM" + QByteArray::number(port) + '=' + Encode_Value(value);
}

QList<QByteArray> Lines_Of(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

// mkdir -p, new folders private to the user as the XDG rules ask.
int Make_Folders(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(folder).path();
    if (parent != folder)
        if (const int err = Make_Folders(parent))
            return err;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

} // namespace

QString Settings_File_Path()
{
    // Only an absolute XDG_CONFIG_HOME counts, as the XDG rules say.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!base.startsWith(QLatin1Char('/')))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/kelmora/kelmora.conf");
}

QMap<int16_t, QString> Ports_In_Settings(const QByteArray& text)
{
    QMap<int16_t, QString> ports;
    bool in_group = false;
    for (const QByteArray& line : Lines_Of(text)) {
        const QByteArray t = line.trimmed();
        if (Is_Group_Line(t)) {
            in_group = Group_Name(t) == Group;
            continue;
        }
        QByteArray raw;
        const int16_t port = in_group ? Port_Of_Line(line, &raw) : 0;
        // The first value of a key counts, as QSettings reads it.
        if (port && !ports.contains(port)) {
            const QString value = Decode_Value(raw);
            if (!value.isEmpty())
                ports.insert(port, value);
        }
    }
    return ports;
}

QByteArray Settings_With_Ports(const QByteArray& old_text, const QMap<int16_t, QString>& ports)
{
    QList<QByteArray> lines = Lines_Of(old_text);
    qsizetype begin = -1, end = lines.size();   // the lines of the first [ports] group
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray t = lines[i].trimmed();
        if (!Is_Group_Line(t))
            continue;
        if (begin >= 0) {
            end = i;
            break;
        }
        if (Group_Name(t) == Group)
            begin = i + 1;
    }
    if (begin < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append("[" + Group + "]");
        begin = end = lines.size();
    }
    for (auto it = ports.begin(); it != ports.end(); ++it) {
        bool placed = false;
        for (qsizetype i = begin; i < end;) {
            if (Port_Of_Line(lines[i]) != it.key()) {
                ++i;
                continue;
            }
            if (!placed && !it.value().isEmpty()) {
                lines[i] = Key_Line(it.key(), it.value());
                placed = true;
                ++i;
            } else {
                lines.removeAt(i);
                --end;
            }
        }
        if (!placed && !it.value().isEmpty()) {
            // After the group's last line, before the blank lines that part it from the next.
            qsizetype at = end;
            while (at > begin && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, Key_Line(it.key(), it.value()));
            ++end;
        }
    }
    QByteArray text;
    for (const QByteArray& l : lines)
        text += l + '\n';
    return text;
}

QString File_Reason(int error, platform::files::Write_Failure kind)
{
    using F = platform::files::Write_Failure;
    switch (kind) {
    case F::Is_Fifo: return reasons::Settings_Is_Fifo;
    case F::Is_Device: return reasons::Settings_Is_Device;
    case F::Is_Socket: return reasons::Settings_Is_Socket;
    case F::Not_Regular: return reasons::Settings_Not_Regular;
    default: break;
    }
    return text::Errno_Reason(error);
}

Settings_Read Read_Port_Settings() { return Read_Port_Settings(Settings_File_Path()); }

Settings_Read Read_Port_Settings(const QString& path)
{
    const files::Read_Result r = files::Read_Regular_File(QFile::encodeName(path), Read_Limit);
    if (r.error == ENOENT || r.error == ENOTDIR)
        return {};
    if (!r)
        return { {}, Error_Of(r.error, r.not_regular), r.not_regular };
    return { Ports_In_Settings(r.bytes), 0 };
}

Settings_Write Write_Port_Settings(const QMap<int16_t, QString>& ports)
{
    return Write_Port_Settings(Settings_File_Path(), ports);
}

Settings_Write Write_Port_Settings(const QString& path, const QMap<int16_t, QString>& ports)
{
    if (const int err = Make_Folders(QFileInfo(path).absolutePath()))
        return { err };
    // A settings file kept elsewhere behind a link stays there; what cannot
    // be read cannot be kept, so nothing is written (better no change than
    // lost lines). A new file is readable as usual whatever our umask.
    const files::Write_Result w = files::Edit_File_Atomically(
        QFile::encodeName(path), [&](const QByteArray& now) { return Settings_With_Ports(now, ports); },
        { 0644, true, Read_Limit });
    // The file in place with its folder not synced is saved as far as the
    // operator can tell; it was never reported.
    if (w || w.failure == files::Write_Failure::Not_Synced)
        return {};
    return { Error_Of(w.error, w.failure), w.failure };
}

} // namespace platform::comm
