/*
 * Fills and runs the dialog in which the operator edits the port settings kept in the settings
 * file. The constructor lists the serial devices, reads the file and builds a section per port;
 * Track remembers the text a row started with, and Save writes the tracked rows whose text has
 * changed since. Meanwhile a device watch calls Refresh to renew the lists, and an edit of a
 * device field renews its note through Show_Detail. These steps share devices_, the latest device
 * list, and saved_, the starting texts.
 */
#include "operator/Device_Chooser.h"
#include "operator/Strings.h"
#include "platform/comm/DeviceMap.h"
#include "platform/comm/Device_Watch.h"
#include "platform/comm/Port_Settings.h"
#include "platform/files/Files.h"
#include "platform/text/Errno_Reason.h"
#include "platform/toolkit/Toolkit.h"

#include <QFile>

namespace comm = platform::comm;
namespace tk = platform::toolkit;
namespace files = platform::files;
using platform::text::Name_From_Text;
using platform::text::Readable_Path;

namespace {

constexpr int Field_Width_Chars = 48;

QString Port_Name(int16_t port) { return QStringLiteral("COM%1").arg(port); }

// The default source leaves the switch, so the last return also serves a value outside the enum.
QString Source_Word(comm::Device_Source s)
{
    switch (s) {
    case comm::Device_Source::Command_Line: return strings::Source_Command_Line;
    case comm::Device_Source::Environment: return strings::Source_Environment;
    case comm::Device_Source::Settings_File: return strings::Source_Settings_File;
    case comm::Device_Source::Default: break;
    }
    return strings::Source_Default;
}

// The list shows the adapter's name beside the path, the field takes the path alone.
QList<tk::Choice_Item> Items_Of(const QList<comm::Serial_Device>& devices)
{
    QList<tk::Choice_Item> items;
    items.reserve(devices.size());
    for (const comm::Serial_Device& d : devices)
        items.push_back({ d.path, d.label.isEmpty() ? d.path : d.label + QStringLiteral(" — ") + d.path,
                          d.system_path });
    return items;
}

} // namespace

Device_Chooser::Device_Chooser(QWidget* parent)
    : dialog_(new tk::Choice_Dialog(parent, "device_chooser", strings::Chooser_Title))
{
    // As a child of its dialog the chooser is deleted together with it, so it has to be created
    // with new.
    setParent(dialog_);
    devices_ = comm::List_Serial_Devices();
    const QList<tk::Choice_Item> items = Items_Of(devices_);

    // Read once, so both ports and the footer speak of the same state of the file.
    const comm::Settings_Read file = comm::Read_Settings();
    for (int i = 0; i < 2; ++i) {
        Port& p = ports_[i];
        p.port = int16_t(i + 1);
        const QString name = Port_Name(p.port);
        dialog_->Add_Section();
        tk::Choice_Row row;
        row.kind = tk::Choice_Kind::Editable_List;
        // row.name gets a pointer into these bytes, so they need a variable that lives past
        // Add_Row.
        const QByteArray object_name = name.toLatin1();
        row.name = object_name.constData();
        row.caption = strings::Chooser_Port_Label.arg(name);
        row.accessible_name = strings::Chooser_Field_Name.arg(name);
        row.placeholder = strings::Chooser_Default_Hint.arg(comm::Default_Device(p.port));
        row.items = items;
        row.notes = Notes;
        row.width_chars = Field_Width_Chars;
        p.device = dialog_->Add_Row(row);
        // Has to come before Track, which takes the row's present text as the unchanged state; the
        // other way round, Save would see a change nobody made.
        dialog_->Set_Value(p.device, Readable_Path(file.Port(p.port)));
        Track(p.device, comm::Port_Key(p.port));
        Show_Now(p);
        Show_Detail(p);
        Add_Line_Rows(p, file);
    }
    const QString path = Readable_Path(comm::Settings_File_Path());
    dialog_->Set_Footer(file.Failed() ? strings::Chooser_Read_Failed.arg(path, file.Reason())
                                      : strings::Chooser_File_Note.arg(path));
    // Set after the rows are filled, so filling them cannot run it. Rows other than the two device
    // fields match no port and are ignored.
    dialog_->Changed = [this](Row row) {
        for (const Port& p : ports_)
            if (p.device == row)
                Show_Detail(p);
    };
    dialog_->Accepting = [this] { return Save(); };
    watch_ = new comm::Device_Watch([this] { Refresh(); }, this);
    dialog_->Focus(ports_[0].device);
}

// The text in the fields is not set here, but the notes are worked out anew, since a device just
// plugged in or pulled out can change them. Show_Detail searches devices_, so the new list has to
// be in place first.
void Device_Chooser::Refresh()
{
    devices_ = comm::List_Serial_Devices();
    const QList<tk::Choice_Item> items = Items_Of(devices_);
    for (const Port& p : ports_) {
        dialog_->Set_Items(p.device, items);
        Show_Detail(p);
    }
}

void Device_Chooser::Show_Now(const Port& p)
{
    const comm::Device_Choice c = comm::Choose_Device(p.port);
    dialog_->Set_Note(p.device, Now, c.fault.isEmpty()
                          ? strings::Chooser_Now.arg(Readable_Path(c.name), Source_Word(c.source))
                          : strings::Chooser_Now_Fault.arg(c.fault));
    // Stays empty, which clears the note, unless the command line or the environment decides:
    // these come before the settings file, so a device saved here would not be the one opened. For
    // port 1 the option named is "--com1".
    QString over;
    if (c.source == comm::Device_Source::Command_Line)
        over = strings::Chooser_Over_Command_Line.arg(QStringLiteral("--com%1").arg(p.port));
    else if (c.source == comm::Device_Source::Environment)
        over = strings::Chooser_Over_Environment.arg(QString::fromLatin1(comm::Environment_Variable(p.port)));
    dialog_->Set_Note(p.device, Overrides, over);
}

void Device_Chooser::Show_Detail(const Port& p)
{
    const QString typed = dialog_->Value(p.device).trimmed();
    QString detail;
    if (!typed.isEmpty()) {
        const QByteArray device = comm::Resolve_Device_Name(Name_From_Text(typed));
        const QByteArray real = files::Real_Path(device);
        // A device matches by its path as listed or by the real path behind it, so a link to a
        // listed device finds its entry too. The test for an empty `real` keeps two paths that
        // both fail to resolve from counting as equal.
        for (const comm::Serial_Device& d : devices_)
            if (QFile::encodeName(d.path) == device
                || (!real.isEmpty() && files::Real_Path(QFile::encodeName(d.system_path)) == real)) {
                detail = d.label.isEmpty() ? Readable_Path(d.system_path)
                                           : strings::Chooser_Device_Detail.arg(d.label, Readable_Path(d.system_path));
                break;
            }
        // A path that resolves but is not in the list gets no note; "missing" is for one that is
        // neither listed nor resolved.
        if (detail.isEmpty() && real.isEmpty())
            detail = strings::Chooser_Device_Missing;
    }
    dialog_->Set_Note(p.device, Detail, detail);
}

void Device_Chooser::Track(Row row, const QByteArray& key) { saved_.push_back({ row, key, Text_Of(row) }); }

// A check box becomes the word the settings file uses, so Save can compare and write the rows
// alike.
QString Device_Chooser::Text_Of(Row row) const
{
    if (dialog_->Kind(row) == tk::Choice_Kind::Check)
        return dialog_->Checked(row) ? QStringLiteral("true") : QStringLiteral("false");
    return dialog_->Value(row);
}

bool Device_Chooser::Save()
{
    // Only what the operator changed, on top of the file as it is now:
    // another program's change to a key left alone here is kept.
    QMap<QByteArray, QByteArray> changed;
    // Compared as typed but written trimmed: "ttyS0 " in place of "ttyS0" counts as a change and
    // stores "ttyS0". A cleared field is a change as well and goes in with an empty value.
    for (const Saved_Row& s : saved_)
        if (const QString now = Text_Of(s.row); now != s.shown)
            changed.insert(s.key, Name_From_Text(now.trimmed()));
    // With nothing changed the file is not touched, and accepting succeeds.
    if (changed.isEmpty())
        return true;
    if (const comm::Settings_Write w = comm::Write_Settings(changed); !w) {
        tk::MsgBox(strings::Chooser_Save_Failed.arg(Readable_Path(comm::Settings_File_Path()), w.Reason()),
                   tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
        // saved_ is left as it was, so another try collects the same changes again.
        return false;
    }
    return true;
}
