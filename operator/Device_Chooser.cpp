#include "operator/Device_Chooser.h"
#include "operator/Strings.h"
#include "platform/comm/DeviceMap.h"
#include "platform/comm/Port_Settings.h"
#include "platform/text/Errno_Reason.h"
#include "platform/toolkit/Display_Platform.h"
#include "platform/toolkit/Toolkit.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace comm = platform::comm;
namespace tk = platform::toolkit;
using platform::text::Readable_Path;

// The list of an editable field: the list shows the adapter's name beside
// the path, the field takes the path alone.
class Device_Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void Set(QList<comm::Serial_Device> devices)
    {
        beginResetModel();
        devices_ = std::move(devices);
        endResetModel();
    }
    const QList<comm::Serial_Device>& Devices() const { return devices_; }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(devices_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= devices_.size())
            return {};
        const comm::Serial_Device& d = devices_[index.row()];
        switch (role) {
        case Qt::EditRole: return d.path;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return d.label.isEmpty() ? d.path : d.label + QStringLiteral(" — ") + d.path;
        case Qt::ToolTipRole: return d.system_path;
        default: return {};
        }
    }

private:
    QList<comm::Serial_Device> devices_;
};

namespace {

constexpr int Refresh_Delay_Ms = 300;   // udev makes the node, then the links

QString Port_Name(int16_t port) { return QStringLiteral("COM%1").arg(port); }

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

QLabel* Note(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

Device_Chooser::Device_Chooser(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("device_chooser"));
    setWindowTitle(strings::Chooser_Title);
    setAccessibleName(strings::Chooser_Title);
    setWindowModality(Qt::WindowModal);
    model_ = new Device_Model(this);
    model_->Set(comm::List_Serial_Devices());

    const comm::Settings_Read file = comm::Read_Port_Settings();
    auto* grid = new QGridLayout;
    for (int i = 0; i < 2; ++i) {
        Port_Row& row = rows_[i];
        row.port = int16_t(i + 1);
        const QString name = Port_Name(row.port);
        auto* label = new QLabel(strings::Chooser_Port_Label.arg(name), this);
        row.field = new QComboBox(this);
        row.field->setObjectName(name);
        row.field->setEditable(true);
        row.field->setInsertPolicy(QComboBox::NoInsert);
        row.field->setModel(model_);
        row.field->setMinimumContentsLength(48);
        row.field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        row.field->setAccessibleName(strings::Chooser_Field_Name.arg(name));
        row.field->lineEdit()->setAccessibleName(strings::Chooser_Field_Name.arg(name));
        row.field->lineEdit()->setPlaceholderText(strings::Chooser_Default_Hint.arg(comm::Default_Device(row.port)));
        row.field->setEditText(file.ports.value(row.port));
        label->setBuddy(row.field);
        row.detail = Note(this, "detail");
        row.now = Note(this, "now");
        row.overrides = Note(this, "overrides");
        const int top = i * 4;
        grid->addWidget(label, top, 0);
        grid->addWidget(row.field, top, 1);
        grid->addWidget(row.detail, top + 1, 1);
        grid->addWidget(row.now, top + 2, 1);
        grid->addWidget(row.overrides, top + 3, 1);
        connect(row.field, &QComboBox::editTextChanged, this, [this, i] { Show_Detail(rows_[i]); });
        Show_Now(row);
        Show_Detail(row);
    }
    file_note_ = Note(this, "file_note");
    const QString path = Readable_Path(comm::Settings_File_Path());
    file_note_->setText(file.Failed() ? strings::Chooser_Read_Failed.arg(path, file.Reason())
                                   : strings::Chooser_File_Note.arg(path));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &Device_Chooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &Device_Chooser::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(file_note_);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    tk::Keep_Fixed_Size_Buttons(this);

    refresh_soon_.setSingleShot(true);
    refresh_soon_.setInterval(Refresh_Delay_Ms);
    connect(&refresh_soon_, &QTimer::timeout, this, [this] { Refresh(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { refresh_soon_.start(); });
    Watch();
    rows_[0].field->setFocus();
}

void Device_Chooser::Watch()
{
    // /dev shows an adapter coming and going; its by-id folder appears with
    // the first adapter and is watched from then on.
    const QString by_id = comm::Current_Device_Scan().by_id_folder;
    for (const QString& f : { QStringLiteral("/dev"), QFileInfo(by_id).path(), by_id })
        if (QFileInfo(f).isDir() && !watcher_.directories().contains(f))
            watcher_.addPath(f);
}

void Device_Chooser::Refresh()
{
    QString typed[2];
    for (int i = 0; i < 2; ++i)
        typed[i] = rows_[i].field->currentText();
    model_->Set(comm::List_Serial_Devices());
    for (int i = 0; i < 2; ++i) {
        rows_[i].field->setEditText(typed[i]);
        Show_Detail(rows_[i]);
    }
    Watch();
}

void Device_Chooser::Show_Now(Port_Row& row)
{
    const comm::Device_Choice c = comm::Choose_Device(row.port);
    row.now->setText(c.fault.isEmpty() ? strings::Chooser_Now.arg(Readable_Path(c.device()), Source_Word(c.source))
                                       : strings::Chooser_Now_Fault.arg(c.fault));
    QString over;
    if (c.source == comm::Device_Source::Command_Line)
        over = strings::Chooser_Over_Command_Line.arg(QStringLiteral("--com%1").arg(row.port));
    else if (c.source == comm::Device_Source::Environment)
        over = strings::Chooser_Over_Environment.arg(QString::fromLatin1(comm::Environment_Variable(row.port)));
    row.overrides->setText(over);
    row.overrides->setVisible(!over.isEmpty());
}

void Device_Chooser::Show_Detail(Port_Row& row)
{
    const QString typed = row.field->currentText().trimmed();
    QString detail;
    if (!typed.isEmpty()) {
        const QString device = comm::Resolve_Device_Name(typed);
        const QString real = QFileInfo(device).canonicalFilePath();
        for (const comm::Serial_Device& d : model_->Devices())
            if (d.path == device || (!real.isEmpty() && QFileInfo(d.system_path).canonicalFilePath() == real)) {
                detail = d.label.isEmpty() ? Readable_Path(d.system_path)
                                           : strings::Chooser_Device_Detail.arg(d.label, Readable_Path(d.system_path));
                break;
            }
        if (detail.isEmpty() && real.isEmpty())
            detail = strings::Chooser_Device_Missing;
    }
    row.detail->setText(detail);
    row.detail->setVisible(!detail.isEmpty());
}

void Device_Chooser::accept()
{
    QMap<int16_t, QString> ports;
    for (const Port_Row& row : rows_)
        ports.insert(row.port, row.field->currentText().trimmed());
    if (const comm::Settings_Write w = comm::Write_Port_Settings(ports); !w) {
        tk::MsgBox(strings::Chooser_Save_Failed.arg(Readable_Path(comm::Settings_File_Path()),
                                                    w.Reason()),
                   tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
        return;
    }
    QDialog::accept();
}
