#pragma once
// The settings file that maps COM1 and COM2 for people who start the
// program from a desktop menu: $XDG_CONFIG_HOME/kelmora/kelmora.conf
// (~/.config/kelmora/kelmora.conf by default), INI, group [ports], keys
// COM1 and COM2.

#include "platform/files/Files.h"

#include <QMap>
#include <QString>
#include <cstdint>

namespace platform::comm {

QString Settings_File_Path();

// Why the file could not be read or written, in Chinese: a folder, a FIFO,
// a device or a socket where the file should be (never opened), or the
// system's cause.
QString File_Reason(int error, platform::files::Write_Failure kind);

struct Settings_Read {
    QMap<int16_t, QString> ports;   // only the keys with a value
    int error = 0;                  // errno; a missing file is no error
    platform::files::Write_Failure not_regular = platform::files::Write_Failure::None;
    bool Failed() const { return error != 0 || not_regular != platform::files::Write_Failure::None; }
    QString Reason() const { return File_Reason(error, not_regular); }
};
Settings_Read Read_Port_Settings();
Settings_Read Read_Port_Settings(const QString& path);

struct [[nodiscard]] Settings_Write {
    int error = 0;   // errno of the step that failed
    platform::files::Write_Failure failure = platform::files::Write_Failure::None;
    explicit operator bool() const { return error == 0 && failure == platform::files::Write_Failure::None; }
    QString Reason() const { return File_Reason(error, failure); }
};

// Sets COMn to each value given, an empty value removing the key, on top of
// what the file holds at that moment. Every other line of the file stays as
// it was. Written whole or not at all (platform/files), missing folders
// made private to the user.
Settings_Write Write_Port_Settings(const QMap<int16_t, QString>& ports);
Settings_Write Write_Port_Settings(const QString& path, const QMap<int16_t, QString>& ports);

// The file's text with the ports set as above; shared with the tests.
QByteArray Settings_With_Ports(const QByteArray& old_text, const QMap<int16_t, QString>& ports);
QMap<int16_t, QString> Ports_In_Settings(const QByteArray& text);

} // namespace platform::comm
