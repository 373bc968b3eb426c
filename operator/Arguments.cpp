/*
 * Scans the argument list for --record in both spellings and returns the file's absolute path, or
 * an error text as soon as the file name is missing; arguments it does not know are skipped.
 */
#include "Arguments.h"

#include <QFileInfo>

namespace {
const QString Record_Option = QStringLiteral("--record");
const QString Missing_File = QStringLiteral("%1 后面缺少文件名");
} // namespace

Arguments Parse_Arguments(const QStringList& args)
{
    Arguments out;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        QString file;
        if (a == Record_Option) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
                out.error = Missing_File.arg(Record_Option);
                return out;
            }
            // The increment consumes the file name as well, so the loop does not read it again as
            // an option.
            file = args[++i];
        } else if (a.startsWith(Record_Option + QLatin1Char('='))) {
            file = a.mid(Record_Option.size() + 1);
            if (file.isEmpty()) {
                out.error = Missing_File.arg(Record_Option);
                return out;
            }
        } else {
            continue;
        }
        // From the folder the program was started in, whatever happens later.
        out.record = QFileInfo(file).absoluteFilePath();
    }
    return out;
}
