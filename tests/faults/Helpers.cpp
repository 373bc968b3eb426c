/*
 * Prepares helper programs and folders for tests that run a program as the user nobody.
 * Reachability is tested by really switching user through setpriv, and a program that fails is
 * copied into one shared temporary folder and tested again there. Results and folders sit in
 * function statics, so later calls reuse them.
 */
#include "tests/faults/Helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <memory>

namespace {

bool Nobody_Can_Run(const QString& program)
{
    // Exit code 0 is the sole yes: execute() gives a negative value if setpriv cannot start, which
    // also reads as no.
    return QProcess::execute(QStringLiteral("setpriv"),
               { "--reuid=nobody", "--regid=nogroup", "--clear-groups", "test", "-x", program }) == 0;
}

bool Copy_Executable(const QString& from, const QString& to)
{
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                     | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

} // namespace

QString Helper_Program(const char* file_name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromUtf8(file_name);
}

QString Reachable_By_Nobody(const QString& program)
{
    static QHash<QString, QString> reachable;
    static std::unique_ptr<QTemporaryDir> copies;
    // A failure is cached too, as an empty path, so contains() decides and not the value.
    if (reachable.contains(program))
        return reachable.value(program);
    QString path = program;
    if (!Nobody_Can_Run(program)) {
        path.clear();
        if (!copies) {
            copies = std::make_unique<QTemporaryDir>();
            // QTemporaryDir makes its folder 0700; 0755 lets nobody enter it.
            QFile::setPermissions(copies->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                    | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                    | QFileDevice::ReadOther | QFileDevice::ExeOther);
        }
        const QFileInfo info(program);
        const QString copy = copies->filePath(info.fileName());
        const QString library = info.dir().filePath(QStringLiteral("libTindral.so"));
        const QString library_copy = copies->filePath(QStringLiteral("libTindral.so"));
        // QFile::copy never overwrites, so a library already copied for an earlier helper must
        // count as success.
        if (copies->isValid() && Copy_Executable(program, copy)
            && (!QFile::exists(library) || QFile::exists(library_copy) || Copy_Executable(library, library_copy))
            && Nobody_Can_Run(copy))
            path = copy;
    }
    reachable.insert(program, path);
    return path;
}

QString Runtime_Dir_For_Nobody()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        const passwd* nobody = ::getpwnam("nobody");
        // Giving a folder to another user normally takes root.
        if (!dir->isValid() || !nobody
            || ::chown(QFile::encodeName(dir->path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            return {};
    }
    return dir->path();
}
