/*
 * Builds the search dialog and keeps its controls in step with whether a search is running.
 * Choices go in through the constructor and come out through Choice(); the owner assigns Start,
 * Stop and Use, and reports back through Set_Running, Set_Progress and Add_Row. The buttons only
 * call those functions: running_ changes in Set_Running alone, so the owner must call it when a
 * search begins and ends. usable_ runs parallel to the table's rows and decides which of them can
 * be handed to Use. Update_Buttons derives the state of the start, stop and use buttons from
 * running_ and the selection, and is called after each change to either.
 */
#include "platform/toolkit/Find_Dialog.h"

#include "platform/toolkit/Texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace platform::toolkit {

namespace T = texts::find_dialog;

namespace {

constexpr int Most_Latency_Ms = 1000;
constexpr int Lowest_Address = 0;     // the broadcast address answers nobody, but may be asked
constexpr int Highest_Address = 255;
constexpr int Baud_Columns = 5;

// The name is given apart from the caption because a screen reader should not get the mnemonic, or
// a bare number without its meaning.
QCheckBox* Box(QWidget* parent, const QString& caption, const QString& name, bool ticked)
{
    auto* box = new QCheckBox(caption, parent);
    box->setAccessibleName(name);
    box->setChecked(ticked);
    return box;
}

// Works on its own copy of the caption. A mnemonic in brackets goes as a whole, so "端口(&P)："
// becomes "端口"; the bracketed form stands first in the pattern, otherwise only its "&" would go
// and "(P)" would be left.
QString Plain(QString caption)
{
    // The caption without its mnemonic or colon, for a screen reader.
    caption.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&|：")));
    return caption.trimmed();
}

} // namespace

// The widgets are created in the order Tab should visit them, since Qt's default Tab order is the
// order of creation. The owner's functions may be assigned after construction, because they are
// looked up only when a button is pressed.
Find_Dialog::Find_Dialog(QWidget* parent, const QList<int32_t>& bauds, const Find_Choice& choice)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("find_dialog"));
    setWindowTitle(T::Title);
    setAccessibleName(T::Title);
    setWindowModality(Qt::WindowModal);

    auto* form = new QGridLayout;
    auto* port_label = new QLabel(T::Port, this);
    port_ = new QComboBox(this);
    port_->setObjectName(QStringLiteral("find_port"));
    // The number stored with each entry is what Choice() reads back, so the captions can change
    // without touching it.
    port_->addItem(QStringLiteral("COM1"), 1);
    port_->addItem(QStringLiteral("COM2"), 2);
    // Any port other than 2 falls back to COM1.
    port_->setCurrentIndex(choice.port == 2 ? 1 : 0);
    port_->setAccessibleName(T::Port_Name);
    port_label->setBuddy(port_);
    form->addWidget(port_label, 0, 0);
    form->addWidget(port_, 0, 1);

    auto* first_label = new QLabel(T::First, this);
    first_ = new QSpinBox(this);
    first_->setObjectName(QStringLiteral("find_first"));
    first_->setRange(Lowest_Address, Highest_Address);
    // The range is set before the value, because a spin box clamps a value to the range it has at
    // that moment: its default maximum of 99 would cut an address such as 247.
    first_->setValue(choice.first_address);
    first_->setAccessibleName(T::First_Name);
    first_label->setBuddy(first_);
    auto* last_label = new QLabel(T::Last, this);
    last_ = new QSpinBox(this);
    last_->setObjectName(QStringLiteral("find_last"));
    last_->setRange(Lowest_Address, Highest_Address);
    last_->setValue(choice.last_address);
    last_->setAccessibleName(T::Last_Name);
    last_label->setBuddy(last_);
    form->addWidget(first_label, 1, 0);
    form->addWidget(first_, 1, 1);
    form->addWidget(last_label, 1, 2);
    form->addWidget(last_, 1, 3);

    auto* latency_label = new QLabel(T::Latency, this);
    latency_ = new QSpinBox(this);
    latency_->setObjectName(QStringLiteral("find_latency"));
    latency_->setRange(0, Most_Latency_Ms);
    latency_->setSuffix(T::Latency_Suffix);
    latency_->setValue(choice.latency_ms);
    latency_->setAccessibleName(T::Latency_Name);
    latency_->setAccessibleDescription(T::Latency_Note);
    latency_->setToolTip(T::Latency_Note);
    latency_label->setBuddy(latency_);
    auto* latency_note = new QLabel(T::Latency_Note, this);
    latency_note->setWordWrap(true);
    form->addWidget(latency_label, 2, 0);
    form->addWidget(latency_, 2, 1);
    form->addWidget(latency_note, 2, 2, 1, 2);

    auto* baud_group = new QGroupBox(T::Bauds, this);
    baud_group->setAccessibleName(T::Bauds);
    auto* baud_grid = new QGridLayout(baud_group);
    // Only the offered rates get a box; a rate in choice.bauds that is not offered is dropped and
    // will not come back from Choice().
    for (qsizetype i = 0; i < bauds.size(); ++i) {
        const QString text = QString::number(bauds[i]);
        QCheckBox* box = Box(baud_group, text, T::Bauds + QLatin1Char(' ') + text, choice.bauds.contains(bauds[i]));
        box->setObjectName(QStringLiteral("find_baud_") + text);
        // Fills the rows from the left, five to a row: the eighth box, i = 7, lands in row 1,
        // column 2.
        baud_grid->addWidget(box, int(i / Baud_Columns), int(i % Baud_Columns));
        bauds_.append({ bauds[i], box });
    }

    auto* line_group = new QGroupBox(T::Parities + QStringLiteral(" / ") + T::Stop_Bits, this);
    line_group->setAccessibleName(T::Parities + QLatin1Char(' ') + T::Stop_Bits);
    auto* line_row = new QHBoxLayout(line_group);
    const std::pair<char, QString> parities[] = { { 'n', T::None }, { 'e', T::Even }, { 'o', T::Odd } };
    for (const auto& [p, caption] : parities) {
        QCheckBox* box = Box(line_group, caption, Plain(caption), choice.parities.contains(p));
        box->setObjectName(QStringLiteral("find_parity_") + QLatin1Char(p));
        line_row->addWidget(box);
        // The value is kept beside its box, so Choice() and the lookups never parse a caption.
        parities_.append({ p, box });
    }
    const std::pair<int, QString> stops[] = { { 1, T::One_Stop }, { 2, T::Two_Stops } };
    for (const auto& [bits, caption] : stops) {
        QCheckBox* box = Box(line_group, caption, Plain(caption), choice.stop_bits.contains(bits));
        box->setObjectName(QStringLiteral("find_stop_%1").arg(bits));
        line_row->addWidget(box);
        stops_.append({ bits, box });
    }

    stop_at_first_ = Box(this, T::Stop_At_First, Plain(T::Stop_At_First), choice.stop_at_first);
    stop_at_first_->setObjectName(QStringLiteral("find_stop_at_first"));

    start_ = new QPushButton(T::Start, this);
    start_->setObjectName(QStringLiteral("find_start"));
    start_->setAccessibleName(T::Start);
    start_->setAccessibleDescription(T::Start_Description);
    start_->setDefault(true);
    stop_ = new QPushButton(T::Stop, this);
    stop_->setObjectName(QStringLiteral("find_stop"));
    stop_->setAccessibleName(T::Stop);
    stop_->setAccessibleDescription(T::Stop_Description);
    use_ = new QPushButton(T::Use, this);
    use_->setObjectName(QStringLiteral("find_use"));
    use_->setAccessibleName(T::Use);
    use_->setAccessibleDescription(T::Use_Description);
    close_ = new QPushButton(T::Close, this);
    close_->setObjectName(QStringLiteral("find_close"));
    close_->setAccessibleName(T::Close);
    // Buttons in a dialog are auto-default unless told otherwise, and one with the focus would
    // then take Enter for itself. With this off for the others, Enter keeps meaning start_.
    for (QPushButton* b : { start_, stop_, use_, close_ })
        b->setAutoDefault(false);
    start_->setAutoDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    buttons->addWidget(use_);
    buttons->addWidget(close_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("find_progress"));
    progress_->setAccessibleName(T::Progress);
    // A range of 0 to 0 would make Qt show a busy bar, so an idle bar gets a maximum of 1.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("find_status"));
    status_->setAccessibleName(T::Status);
    // Plain text keeps Qt from reading a status that contains tags or angle brackets as rich text.
    status_->setTextFormat(Qt::PlainText);

    table_ = new QTableWidget(0, int(T::Columns.size()), this);
    table_->setObjectName(QStringLiteral("find_results"));
    table_->setAccessibleName(T::Results);
    table_->setHorizontalHeaderLabels(T::Columns);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets Tab leave the table instead of walking through its cells.
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setMinimumSize(640, 160);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(baud_group);
    layout->addWidget(line_group);
    layout->addWidget(stop_at_first_);
    layout->addLayout(buttons);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(table_);

    // What Set_Running disables during a search. The two group boxes stand for all the check boxes
    // inside them, since disabling a parent disables its children.
    choices_ = { port_, first_, last_, latency_, baud_group, line_group, stop_at_first_ };
    // Keyboard order: the choices top to bottom, the buttons, then the list.
    setTabOrder(port_, first_);
    // Only the fields of the form are chained by hand; the rest follow in order of creation.
    setTabOrder(first_, last_);
    setTabOrder(last_, latency_);

    // The test for an assigned function matters: calling an empty std::function throws.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (!running_ && Start)
            Start();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (running_ && Stop)
            Stop();
    });
    connect(use_, &QPushButton::clicked, this, &Find_Dialog::Use_Selected);
    connect(close_, &QPushButton::clicked, this, &Find_Dialog::reject);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &Find_Dialog::Update_Buttons);
    // A double click takes the same path as the button, so a row that is not a find, or a click
    // during a search, does nothing.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this] { Use_Selected(); });
    Update_Buttons();
}

// Null when the rate was not among those offered to the constructor.
QCheckBox* Find_Dialog::Baud_Box(int32_t baud) const
{
    for (const auto& [b, box] : bauds_)
        if (b == baud)
            return box;
    return nullptr;
}

QCheckBox* Find_Dialog::Parity_Box(char parity) const
{
    for (const auto& [p, box] : parities_)
        if (p == parity)
            return box;
    return nullptr;
}

QCheckBox* Find_Dialog::Stop_Bits_Box(int bits) const
{
    for (const auto& [s, box] : stops_)
        if (s == bits)
            return box;
    return nullptr;
}

// Reads the controls afresh at each call. The lists come out in the order the boxes were created,
// not the order they were ticked, and are empty when nothing is ticked; the caller has to cope
// with that.
Find_Choice Find_Dialog::Choice() const
{
    Find_Choice c;
    c.port = int16_t(port_->currentData().toInt());
    for (const auto& [b, box] : bauds_)
        if (box->isChecked())
            c.bauds.append(b);
    for (const auto& [p, box] : parities_)
        if (box->isChecked())
            c.parities.append(p);
    for (const auto& [s, box] : stops_)
        if (box->isChecked())
            c.stop_bits.append(s);
    c.first_address = first_->value();
    c.last_address = last_->value();
    c.stop_at_first = stop_at_first_->isChecked();
    c.latency_ms = latency_->value();
    return c;
}

void Find_Dialog::Set_Running(bool running)
{
    running_ = running;
    for (QWidget* w : choices_)
        w->setEnabled(!running);
    // Has to come before the focus moves: stop_ is disabled until now, and a disabled widget does
    // not take the focus.
    Update_Buttons();
    // The focus stays on a button that acts.
    if (running)
        stop_->setFocus();
    else if (stop_->hasFocus())
        start_->setFocus();
}

void Find_Dialog::Set_Progress(int64_t done, int64_t total, const QString& text)
{
    // A bar counts in int: large totals are scaled down together.
    const int64_t scale = total > 1'000'000 ? total / 1'000'000 + 1 : 1;
    // For a total of 2,500,000 the scale is 3 and the maximum 833,333; with 1,250,000 done the bar
    // stands at 416,666. A total of 0 still gets a maximum of 1, which avoids the busy bar.
    progress_->setRange(0, int(std::max<int64_t>(total / scale, 1)));
    // A count that overshoots the total is held at the total, as a progress bar ignores values
    // outside its range.
    progress_->setValue(int(std::min(done, total) / scale));
    status_->setText(text);
    progress_->setAccessibleDescription(text);
}

void Find_Dialog::Add_Row(const QStringList& cells, bool usable)
{
    const int row = table_->rowCount();
    table_->insertRow(row);
    // Surplus cells are ignored, and missing ones leave their columns empty.
    for (int c = 0; c < table_->columnCount() && c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (!usable)
            item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
        table_->setItem(row, c, item);
    }
    // Must happen before the row is selected: selecting it triggers Update_Buttons, and
    // Selected_Row looks the row up in usable_.
    usable_.append(usable);
    // The first find is selected, so "使用" acts at once.
    if (usable && Selected_Row() < 0)
        Select_Row(row);
    Update_Buttons();
}

void Find_Dialog::Clear_Rows()
{
    // Emptying the table can signal a changed selection while usable_ still has its old entries;
    // that does no harm, as Selected_Row finds no selected items and returns -1.
    table_->setRowCount(0);
    usable_.clear();
    Update_Buttons();
}

int Find_Dialog::Row_Count() const { return table_->rowCount(); }

// Selection is by whole single rows, so the first selected item is enough to tell the row. A
// selected row that is not a find counts as no selection.
int Find_Dialog::Selected_Row() const
{
    const QList<QTableWidgetItem*> items = table_->selectedItems();
    if (items.isEmpty())
        return -1;
    const int row = items.front()->row();
    return row < usable_.size() && usable_[row] ? row : -1;
}

void Find_Dialog::Select_Row(int row)
{
    table_->selectRow(row);
    table_->setCurrentCell(row, 0);
}

void Find_Dialog::Update_Buttons()
{
    start_->setEnabled(!running_);
    stop_->setEnabled(running_);
    use_->setEnabled(!running_ && Selected_Row() >= 0);
}

// Repeats the conditions of the button's enabled state, because a double click arrives here
// without passing the button.
void Find_Dialog::Use_Selected()
{
    const int row = Selected_Row();
    if (running_ || row < 0 || !Use)
        return;
    Use(row);
}

// Escape, close_ and the title bar's close button all end here. Stop is called while the dialog is
// still open, and running_ stays as it is until the owner calls Set_Running.
void Find_Dialog::reject()
{
    if (running_ && Stop)
        Stop();
    QDialog::reject();
}

} // namespace platform::toolkit
