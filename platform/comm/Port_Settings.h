#pragma once
// The settings file that maps COM1 and COM2 for people who start the
// program from a desktop menu: $XDG_CONFIG_HOME/kelmora/kelmora.conf
// (~/.config/kelmora/kelmora.conf by default), INI, group [ports], keys
// COM1 and COM2 and each port's options (COM1_PARITY, …). Names and values
// are the file's bytes: a device name need not be UTF-8.

#include "platform/files/Files.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <cstdint>

namespace platform::comm {

// As the system's bytes: XDG_CONFIG_HOME need not be UTF-8.
QByteArray Settings_File_Path();

// The key of port n's device: COMn.
QByteArray Port_Key(int16_t port);

// Why the file could not be read or written, in Chinese: a folder, a FIFO,
// a device or a socket where the file should be (never opened), or the
// system's cause.
QString File_Reason(int error, platform::files::Write_Failure kind);

struct Settings_Read {
    // Each key of [ports] with a value, by its name in capitals (COM1,
    // COM1_PARITY); the first value of a key counts, as QSettings reads it.
    QMap<QByteArray, QByteArray> values;
    int error = 0;   // errno; a missing file is no error
    platform::files::Write_Failure not_regular = platform::files::Write_Failure::None;
    bool Failed() const { return error != 0 || not_regular != platform::files::Write_Failure::None; }
    QString Reason() const { return File_Reason(error, not_regular); }
    QByteArray Port(int16_t port) const { return values.value(Port_Key(port)); }
};
// Never blocks: anything but a regular file is refused unopened.
Settings_Read Read_Settings();
Settings_Read Read_Settings(const QByteArray& path);

struct [[nodiscard]] Settings_Write {
    int error = 0;   // errno of the step that failed
    platform::files::Write_Failure failure = platform::files::Write_Failure::None;
    explicit operator bool() const { return error == 0 && failure == platform::files::Write_Failure::None; }
    QString Reason() const { return File_Reason(error, failure); }
};

// Sets each key given (by its name in capitals) to its value, an empty
// value removing the key, on top of what the file holds at that moment:
// keys not given stay as another program may just have written them, and
// every other line of the file stays as it was. Written whole or not at
// all (platform/files), missing folders made private to the user.
Settings_Write Write_Settings(const QMap<QByteArray, QByteArray>& changes);
Settings_Write Write_Settings(const QByteArray& path, const QMap<QByteArray, QByteArray>& changes);

// The file's text with the keys set as above, and the keys a text holds;
// shared with the tests.
QByteArray Settings_With(const QByteArray& old_text, const QMap<QByteArray, QByteArray>& changes);
QMap<QByteArray, QByteArray> Values_In_Settings(const QByteArray& text);

} // namespace platform::comm
