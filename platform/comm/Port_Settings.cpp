#include "platform/comm/Port_Settings.h"
#include "platform/comm/Reasons.h"
#include "platform/text/Errno_Reason.h"

#include <QDir>
#include <QFile>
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

// Some editors begin a UTF-8 file with its byte order mark.
const QByteArray Bom = "\xEF\xBB\xBF";

bool Is_Group_Line(const QByteArray& t) { return t.startsWith('[') && t.endsWith(']'); }
// Needs a line that passed Is_Group_Line: its two brackets keep the length from going negative. "[
// ports ]" gives "ports".
QByteArray Group_Name(const QByteArray& t) { return t.mid(1, t.size() - 2).trimmed(); }
bool Is_Comment(const QByteArray& t) { return t.startsWith(';') || t.startsWith('#'); }

// The key of a "key=value" line in capitals, or empty where the line has none.
QByteArray Key_Of_Line(const QByteArray& line, QByteArray* value = nullptr)
{
    const QByteArray t = line.trimmed();
    const qsizetype eq = t.indexOf('=');
    if (t.isEmpty() || Is_Comment(t) || eq < 0)
        return {};
    if (value)
        *value = t.mid(eq + 1).trimmed();
    return t.left(eq).trimmed().toUpper();
}

QByteArray Decode_Value(const QByteArray& raw)
{
    if (raw.size() < 2 || !raw.startsWith('"') || !raw.endsWith('"'))
        return raw;
    QByteArray out;
    for (qsizetype i = 1; i + 1 < raw.size(); ++i) {
        char c = raw.at(i);
        if (c == '\\' && i + 2 < raw.size()) {
            c = raw.at(++i);
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        }
        out += c;
    }
    return out;
}

QByteArray Encode_Value(const QByteArray& value)
{
    if (value.trimmed() == value && !value.startsWith('"') && !value.contains('\n') && !value.contains('\r'))
        return value;
    QByteArray out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c == '\n' ? QByteArray("\\n") : c == '\r' ? QByteArray("\\r") : QByteArray(1, c);
    }
    return out + '"';
}

QByteArray Key_Line(const QByteArray& key, const QByteArray& value) { return key + '=' + Encode_Value(value); }

QList<QByteArray> Lines_Of(const QByteArray& text)
{
    // A final newline leaves an empty last item, dropped so that joining the lines again adds no
    // blank one. "a\nb\n" gives a and b; empty text gives no lines.
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

QByteArray Folder_Of(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// mkdir -p, new folders private to the user as the XDG rules ask.
int Make_Folders(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QByteArray parent = Folder_Of(path);
    if (parent != path)
        if (const int err = Make_Folders(parent))
            return err;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

QByteArray Home_Folder()
{
    const QByteArray home = qgetenv("HOME");
    return home.startsWith('/') ? home : QFile::encodeName(QDir::homePath());
}

} // namespace

QByteArray Settings_File_Path()
{
    // Only an absolute XDG_CONFIG_HOME counts, as the XDG rules say.
    QByteArray base = qgetenv("XDG_CONFIG_HOME");
    if (!base.startsWith('/'))
        base = Home_Folder() + "/.config";
    return base + "/kelmora/kelmora.conf";
}

QByteArray Port_Key(int16_t port) { return "COM" + QByteArray::number(port); }

QMap<QByteArray, QByteArray> Values_In_Settings(const QByteArray& text)
{
    QMap<QByteArray, QByteArray> values;
    bool in_group = false;
    for (const QByteArray& line : Lines_Of(text.startsWith(Bom) ? text.mid(Bom.size()) : text)) {
        const QByteArray t = line.trimmed();
        if (Is_Group_Line(t)) {
            in_group = Group_Name(t) == Group;
            continue;
        }
        QByteArray raw;
        const QByteArray key = in_group ? Key_Of_Line(line, &raw) : QByteArray();
        if (!key.isEmpty() && !values.contains(key)) {
            const QByteArray value = Decode_Value(raw);
            if (!value.isEmpty())
                values.insert(key, value);
        }
    }
    return values;
}

QByteArray Settings_With(const QByteArray& old_text, const QMap<QByteArray, QByteArray>& changes)
{
    // The mark stays where the file had one.
    const bool bom = old_text.startsWith(Bom);
    QList<QByteArray> lines = Lines_Of(bom ? old_text.mid(Bom.size()) : old_text);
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
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        bool placed = false;
        for (qsizetype i = begin; i < end;) {
            if (Key_Of_Line(lines[i]) != it.key()) {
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
    QByteArray text = bom ? Bom : QByteArray();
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

Settings_Read Read_Settings() { return Read_Settings(Settings_File_Path()); }

Settings_Read Read_Settings(const QByteArray& path)
{
    const files::Read_Result r = files::Read_Regular_File(path, Read_Limit);
    if (r.error == ENOENT || r.error == ENOTDIR)
        return {};
    if (!r)
        return { {}, Error_Of(r.error, r.not_regular), r.not_regular };
    return { Values_In_Settings(r.bytes), 0 };
}

Settings_Write Write_Settings(const QMap<QByteArray, QByteArray>& changes)
{
    return Write_Settings(Settings_File_Path(), changes);
}

Settings_Write Write_Settings(const QByteArray& path, const QMap<QByteArray, QByteArray>& changes)
{
    if (const int err = Make_Folders(Folder_Of(path)))
        return { err };
    // A settings file kept elsewhere behind a link stays there; what cannot
    // be read cannot be kept, so nothing is written (better no change than
    // lost lines). A new file is readable as usual whatever our umask.
    const files::Write_Result w = files::Edit_File_Atomically(
        path, [&](const QByteArray& now) { return Settings_With(now, changes); }, { 0644, true, Read_Limit });
    // The file in place with its folder not synced is saved as far as the
    // operator can tell; it was never reported.
    if (w || w.failure == files::Write_Failure::Not_Synced)
        return {};
    return { Error_Of(w.error, w.failure), w.failure };
}

} // namespace platform::comm
