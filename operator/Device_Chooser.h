#pragma once
// The dialog "串口设备": which device COM1 and COM2 open, chosen from the
// serial devices the system has or typed as any path, saved to the
// settings file for the next open. It shows what each name opens now and
// where that comes from, and says so where the command line or the
// environment wins over the file.

#include "platform/comm/Serial_Devices.h"

#include <QDialog>
#include <QFileSystemWatcher>
#include <QTimer>
#include <cstdint>

class QComboBox;
class QLabel;
class Device_Model;

class Device_Chooser : public QDialog {
    Q_OBJECT
public:
    explicit Device_Chooser(QWidget* parent);

    struct Port_Row {
        int16_t port = 0;
        QComboBox* field = nullptr;   // editable: a listed device or any path
        QLabel* detail = nullptr;     // the typed device's description
        QLabel* now = nullptr;        // what the name opens now, and why
        QLabel* overrides = nullptr;  // shown where the file does not decide
    };
    const Port_Row& Row(int16_t port) const { return rows_[port == 2 ? 1 : 0]; }
    QLabel* File_Note() const { return file_note_; }

    // Reads the system's devices again, keeping what is typed.
    void Refresh();
    // Saves and closes; a file that cannot be written is reported and the
    // dialog stays open with the choice.
    void accept() override;

private:
    void Show_Now(Port_Row& row);
    void Show_Detail(Port_Row& row);
    void Watch();

    Port_Row rows_[2];
    QLabel* file_note_ = nullptr;
    Device_Model* model_ = nullptr;
    QFileSystemWatcher watcher_;
    QTimer refresh_soon_;
};
