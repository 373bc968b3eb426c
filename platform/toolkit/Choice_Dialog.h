#pragma once
// A dialog of choices with OK and Cancel: sections of rows (one section a
// port, say), each row a caption and its control, with notes beneath it
// that show only while they say something. The program decides what each
// row offers, what its notes say and what OK does; a row is added by one
// call, whatever the dialog holds already.

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace platform::toolkit {

// One entry of a row's list.
struct Choice_Item {
    QString value;   // what the field holds once it is chosen
    QString shown;   // the list's line (and what a screen reader reads); the value where empty
    QString tip;
};

enum class Choice_Kind {
    Editable_List,   // any text, or one of the list's values
    Fixed_List,      // one of the list's values
    Check,           // on or off; the caption is the box's own
};

struct Choice_Row {
    Choice_Kind kind = Choice_Kind::Editable_List;
    const char* name = "";      // the control's object name
    QString caption;            // the label beside it, its buddy ("COM1 的设备：")
    QString accessible_name;    // what a screen reader calls the control
    QString placeholder;        // an editable field's hint while it is empty
    QList<Choice_Item> items;
    int notes = 0;              // note lines beneath the control
    int width_chars = 0;        // an editable field's least width
};

class Choice_Dialog : public QDialog {
public:
    using Row = int;

    // Window-modal; deleted when closed.
    Choice_Dialog(QWidget* parent, const char* name, const QString& title);
    ~Choice_Dialog() override;

    // Starts a new section; its caption (if any) stands over its rows.
    void Add_Section(const QString& caption = QString());
    Row Add_Row(const Choice_Row& row);

    Choice_Kind Kind(Row row) const;
    // A new list; an editable field keeps what is typed in it.
    void Set_Items(Row row, QList<Choice_Item> items);
    const QList<Choice_Item>& Items(Row row) const;
    // A list's value (the typed text where editable); empty for a check.
    QString Value(Row row) const;
    void Set_Value(Row row, const QString& value);
    bool Checked(Row row) const;
    void Set_Checked(Row row, bool on);
    void Set_Note(Row row, int note, const QString& text);
    QString Note(Row row, int note) const;
    // The line under every section, above the buttons.
    void Set_Footer(const QString& text);
    QString Footer() const;
    void Focus(Row row);

    // A row's value changed, whoever changed it (typing, the list, the
    // keyboard, an assistive tool or the program).
    std::function<void(Row)> Changed;
    // OK: closes when it returns true; false keeps the dialog and its
    // choices (the handler has said why).
    std::function<bool()> Accepting;

    // For tests and screen-reader checks: the row's control and labels.
    QWidget* Field(Row row) const;
    QLabel* Note_Label(Row row, int note) const;
    QWidget* Ok_Button();
    QWidget* Cancel_Button();

    void accept() override;
    void setVisible(bool visible) override;

private:
    struct Row_Parts;
    Row_Parts& Parts(Row row);
    const Row_Parts& Parts(Row row) const;
    void Make_Buttons();

    QVBoxLayout* layout_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* ok_ = nullptr;
    QWidget* cancel_ = nullptr;
    int next_line_ = 0;
    std::vector<std::unique_ptr<Row_Parts>> rows_;
};

} // namespace platform::toolkit
