#pragma once
// The dialog "串口设备": which device COM1 and COM2 open, chosen from the
// serial devices the system has or typed as any path, saved to the
// settings file for the next open. It shows what each name opens now and
// where that comes from, and says so where the command line or the
// environment wins over the file. The dialog is the toolkit's; this decides
// what it offers and what OK does.

#include "platform/comm/Port_Settings.h"
#include "platform/comm/Serial_Devices.h"
#include "platform/toolkit/Choice_Dialog.h"

#include <QObject>
#include <cstdint>
#include <vector>

namespace platform::comm {
class Device_Watch;
}

class Device_Chooser : public QObject {
public:
    using Row = platform::toolkit::Choice_Dialog::Row;
    // The notes under a port's device field.
    enum Note { Detail, Now, Overrides, Notes };

    // Makes the dialog over `parent`; this goes when the dialog closes
    // (after the dialog's controls, so it touches the dialog no more).
    explicit Device_Chooser(QWidget* parent);

    platform::toolkit::Choice_Dialog* Dialog() const { return dialog_; }
    Row Device_Row(int16_t port) const { return ports_[port == 2 ? 1 : 0].device; }
    // The port's line beside its device.
    enum Line_Row { Parity_Row, Stop_Bits_Row, Reconnect_Row, Echo_Row, Line_Rows };
    Row Line_Row_Of(int16_t port, Line_Row which) const { return ports_[port == 2 ? 1 : 0].line[which]; }

    // Reads the system's devices again, keeping what is typed.
    void Refresh();

private:
    struct Port {
        int16_t port = 0;
        Row device = 0;
        Row line[Line_Rows] = { -1, -1, -1, -1 };
    };
    // The rows of a port's line, each saved to its own key.
    void Add_Line_Rows(Port& p, const platform::comm::Settings_Read& file);
    // A row saved to one key of the file, with what it showed at the start:
    // only a row the operator changed is written.
    struct Saved_Row {
        Row row;
        QByteArray key;
        QString shown;
    };
    // Saves `row` to `key` from now on; call once its value from the file is set.
    void Track(Row row, const QByteArray& key);
    QString Text_Of(Row row) const;
    void Show_Now(const Port& p);
    void Show_Detail(const Port& p);
    bool Save();

    platform::toolkit::Choice_Dialog* dialog_;
    Port ports_[2];
    std::vector<Saved_Row> saved_;
    QList<platform::comm::Serial_Device> devices_;
    platform::comm::Device_Watch* watch_ = nullptr;
};
