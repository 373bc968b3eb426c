#include "platform/toolkit/Choice_Dialog.h"
#include "platform/toolkit/Display_Platform.h"
#include "platform/toolkit/Texts.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform::toolkit {

namespace {

// A field's list: the line shows the entry as the program words it, the
// field takes its value alone.
class Choice_Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void Set(QList<Choice_Item> items)
    {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
    }
    const QList<Choice_Item>& Items() const { return items_; }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(items_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= items_.size())
            return {};
        const Choice_Item& item = items_[index.row()];
        switch (role) {
        case Qt::EditRole: return item.value;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return item.shown.isEmpty() ? item.value : item.shown;
        case Qt::ToolTipRole: return item.tip.isEmpty() ? QVariant() : QVariant(item.tip);
        default: return {};
        }
    }

private:
    QList<Choice_Item> items_;
};

QLabel* Note_Line(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->hide();
    return l;
}

} // namespace

struct Choice_Dialog::Row_Parts {
    Choice_Kind kind;
    QComboBox* list = nullptr;
    QCheckBox* check = nullptr;
    Choice_Model* model = nullptr;
    std::vector<QLabel*> notes;
    QWidget* Field() const { return list ? static_cast<QWidget*>(list) : check; }
};

Choice_Dialog::Choice_Dialog(QWidget* parent, const char* name, const QString& title)
    : QDialog(parent)
{
    setObjectName(QString::fromUtf8(name));
    setWindowTitle(title);
    setAccessibleName(title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);

    grid_ = new QGridLayout;
    footer_ = Note_Line(this, QStringLiteral("footer"));
    layout_ = new QVBoxLayout(this);
    layout_->addLayout(grid_);
    layout_->addWidget(footer_);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    Keep_Fixed_Size_Buttons(this);
}

void Choice_Dialog::Make_Buttons()
{
    // Made after the rows, so that Tab goes from the last row to them and
    // from them round to the first (a button box takes its place in the
    // focus chain when it is made).
    if (ok_)
        return;
    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttons"));
    // Our own captions: Qt's depend on its translations being installed.
    QPushButton* ok = buttons->addButton(texts::Ok_Caption, QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(texts::Cancel_Caption, QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("ok"));
    cancel->setObjectName(QStringLiteral("cancel"));
    ok->setAccessibleName(texts::Ok_Caption);
    cancel->setAccessibleName(texts::Cancel_Caption);
    ok->setDefault(true);
    ok_ = ok;
    cancel_ = cancel;
    connect(buttons, &QDialogButtonBox::accepted, this, &Choice_Dialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &Choice_Dialog::reject);
    layout_->addWidget(buttons);
}

void Choice_Dialog::setVisible(bool visible)
{
    if (visible)
        Make_Buttons();
    QDialog::setVisible(visible);
}

Choice_Dialog::~Choice_Dialog()
{
    // The controls go while the handlers they call are still whole; what
    // the program hung on this dialog (its own objects) goes after.
    Changed = nullptr;
    Accepting = nullptr;
    for (const std::unique_ptr<Row_Parts>& p : rows_)
        delete p->Field();
}

void Choice_Dialog::Add_Section(const QString& caption)
{
    if (caption.isEmpty())
        return;
    auto* head = new QLabel(caption, this);
    head->setTextFormat(Qt::PlainText);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    grid_->addWidget(head, next_line_++, 0, 1, 2);
}

Choice_Dialog::Row Choice_Dialog::Add_Row(const Choice_Row& wanted)
{
    auto parts = std::make_unique<Row_Parts>();
    parts->kind = wanted.kind;
    const Row row = Row(rows_.size());
    const QString name = QString::fromUtf8(wanted.name);
    if (wanted.kind == Choice_Kind::Check) {
        parts->check = new QCheckBox(wanted.caption, this);
        parts->check->setObjectName(name);
        parts->check->setAccessibleName(wanted.accessible_name.isEmpty() ? wanted.caption : wanted.accessible_name);
        // toggled, not clicked: the keyboard and an assistive tool's action change it too.
        connect(parts->check, &QCheckBox::toggled, this, [this, row] { if (Changed) Changed(row); });
        grid_->addWidget(parts->check, next_line_++, 1);
    } else {
        auto* label = new QLabel(wanted.caption, this);
        label->setTextFormat(Qt::PlainText);
        QComboBox* list = parts->list = new QComboBox(this);
        list->setObjectName(name);
        parts->model = new Choice_Model(list);
        parts->model->Set(wanted.items);
        const bool editable = wanted.kind == Choice_Kind::Editable_List;
        list->setEditable(editable);
        list->setModel(parts->model);
        list->setAccessibleName(wanted.accessible_name);
        if (editable) {
            list->setInsertPolicy(QComboBox::NoInsert);
            list->lineEdit()->setAccessibleName(wanted.accessible_name);
            list->lineEdit()->setPlaceholderText(wanted.placeholder);
            list->setEditText(QString());
            connect(list, &QComboBox::editTextChanged, this, [this, row] { if (Changed) Changed(row); });
        } else {
            connect(list, &QComboBox::currentIndexChanged, this, [this, row] { if (Changed) Changed(row); });
        }
        if (wanted.width_chars > 0) {
            list->setMinimumContentsLength(wanted.width_chars);
            list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        }
        label->setBuddy(list);
        grid_->addWidget(label, next_line_, 0);
        grid_->addWidget(list, next_line_++, 1);
    }
    for (int i = 0; i < wanted.notes; ++i) {
        QLabel* note = Note_Line(this, name + QStringLiteral("_note%1").arg(i));
        parts->notes.push_back(note);
        grid_->addWidget(note, next_line_++, 1);
    }
    QWidget* field = parts->Field();
    rows_.push_back(std::move(parts));
    if (row == 0)
        field->setFocus();
    return row;
}

Choice_Dialog::Row_Parts& Choice_Dialog::Parts(Row row) { return *rows_.at(size_t(row)); }
const Choice_Dialog::Row_Parts& Choice_Dialog::Parts(Row row) const { return *rows_.at(size_t(row)); }

Choice_Kind Choice_Dialog::Kind(Row row) const { return Parts(row).kind; }

void Choice_Dialog::Set_Items(Row row, QList<Choice_Item> items)
{
    Row_Parts& p = Parts(row);
    if (!p.model)
        return;
    // A reset empties an editable field and moves a fixed one's choice.
    const QString was = Value(row);
    p.model->Set(std::move(items));
    Set_Value(row, was);
}

const QList<Choice_Item>& Choice_Dialog::Items(Row row) const
{
    static const QList<Choice_Item> none;
    const Row_Parts& p = Parts(row);
    return p.model ? p.model->Items() : none;
}

QString Choice_Dialog::Value(Row row) const
{
    const Row_Parts& p = Parts(row);
    if (!p.list)
        return {};
    if (p.kind == Choice_Kind::Editable_List)
        return p.list->currentText();
    const int at = p.list->currentIndex();
    return at >= 0 && at < p.model->Items().size() ? p.model->Items()[at].value : QString();
}

void Choice_Dialog::Set_Value(Row row, const QString& value)
{
    Row_Parts& p = Parts(row);
    if (!p.list)
        return;
    if (p.kind == Choice_Kind::Editable_List) {
        if (p.list->currentText() != value)
            p.list->setEditText(value);
        return;
    }
    const QList<Choice_Item>& items = p.model->Items();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].value == value) {
            p.list->setCurrentIndex(int(i));
            return;
        }
    p.list->setCurrentIndex(items.isEmpty() ? -1 : 0);
}

bool Choice_Dialog::Checked(Row row) const
{
    const Row_Parts& p = Parts(row);
    return p.check && p.check->isChecked();
}

void Choice_Dialog::Set_Checked(Row row, bool on)
{
    if (QCheckBox* c = Parts(row).check)
        c->setChecked(on);
}

void Choice_Dialog::Set_Note(Row row, int note, const QString& text)
{
    QLabel* l = Note_Label(row, note);
    if (!l)
        return;
    l->setText(text);
    l->setVisible(!text.isEmpty());
}

QString Choice_Dialog::Note(Row row, int note) const
{
    const QLabel* l = Note_Label(row, note);
    return l ? l->text() : QString();
}

void Choice_Dialog::Set_Footer(const QString& text)
{
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

QString Choice_Dialog::Footer() const { return footer_->text(); }

void Choice_Dialog::Focus(Row row) { Parts(row).Field()->setFocus(); }

QWidget* Choice_Dialog::Field(Row row) const { return Parts(row).Field(); }

QLabel* Choice_Dialog::Note_Label(Row row, int note) const
{
    const Row_Parts& p = Parts(row);
    return note >= 0 && size_t(note) < p.notes.size() ? p.notes[size_t(note)] : nullptr;
}

QWidget* Choice_Dialog::Ok_Button()
{
    Make_Buttons();
    return ok_;
}

QWidget* Choice_Dialog::Cancel_Button()
{
    Make_Buttons();
    return cancel_;
}

void Choice_Dialog::accept()
{
    if (Accepting && !Accepting())
        return;
    QDialog::accept();
}

} // namespace platform::toolkit
