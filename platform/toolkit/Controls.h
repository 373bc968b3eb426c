#pragma once
// The controls of a window, with the properties the window code uses.
// Positions and sizes are given in twips and converted at 15 twips a pixel.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <variant>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPushButton;
class QWidget;

namespace platform::toolkit {

class Log_View;

constexpr int Twips_Per_Pixel = 15;
constexpr int Px(int twips) { return twips / Twips_Per_Pixel; }

struct Twips_Rect {
    int left, top, width, height;
};

// A font as a design names it: its families are Windows fonts, so the CJK
// fonts found on Linux are added behind them.
struct Font {
    QStringList families;
    double points = 9;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Colours that follow the desktop's scheme.
enum class System_Color { Info_Background };

// Single-line or multi-line text box. Lengths and positions count characters.
class TextBox {
public:
    TextBox() = default;
    TextBox(const TextBox&) = delete;
    TextBox& operator=(const TextBox&) = delete;

    void Create(QWidget* parent, const char* name, Twips_Rect r, bool multi_line = false);

    QString Text() const;
    void Set_Text(const QString& text);
    int Length() const;
    int SelStart() const;
    void Set_SelStart(int pos);
    // Replaces the selection, or inserts at the caret; the caret ends after it.
    void Set_SelText(const QString& text);
    bool Enabled() const;
    void Set_Enabled(bool enabled);
    void Set_Centred();
    void Set_Font(const Font& font);
    void Set_Focus();
    // For a box no label stands by: a screen reader's name for it, which
    // replaces a buddy label's text. The description is said after the name.
    void Set_Accessible_Name(const QString& name);
    void Set_Accessible_Description(const QString& description);
    QWidget* Widget() const;

private:
    // The two kinds of box, chosen at Create. Each does what differs between
    // them; what they share is done once on their widget. Until Create the
    // variant holds a value-initialised Line_Box, whose widget is null.
    struct Line_Box {
        QLineEdit* edit;
        QWidget* Widget() const;
        QString Text() const;
        void Set_Text(const QString& text);
        int Length() const;
        int SelStart() const;
        void Set_SelStart(int pos);
        void Set_SelText(const QString& text);
        void Set_Enabled(bool enabled);
        void Set_Centred();
    };
    struct Log_Box {
        Log_View* log;
        QWidget* Widget() const;
        QString Text() const;
        void Set_Text(const QString& text);
        int Length() const;
        int SelStart() const;
        void Set_SelStart(int pos);
        void Set_SelText(const QString& text);
        void Set_Enabled(bool enabled);
        void Set_Centred();
    };
    std::variant<Line_Box, Log_Box> box_;
};

class CommandButton {
public:
    void Create(QWidget* parent, const char* name, const QString& caption, Twips_Rect r);
    // Placed by its parent's layout.
    void Create(QWidget* parent, const char* name, const QString& caption);
    bool Enabled() const;
    void Set_Enabled(bool enabled);
    QPushButton* Widget() const { return button_; }
    std::function<void()> Click;

private:
    QPushButton* button_ = nullptr;
};

// Click runs after the state has changed, once for every change, whoever
// made it; Value is nonzero when checked.
class CheckBox {
public:
    void Create(QWidget* parent, const char* name, const QString& caption, Twips_Rect r);
    int16_t Value() const;
    QCheckBox* Widget() const { return box_; }
    std::function<void()> Click;

private:
    QCheckBox* box_ = nullptr;
};

class Label {
public:
    void Create(QWidget* parent, const char* name, const QString& caption, Twips_Rect r);
    void Set_Font(const Font& font);
    void Set_ForeColor(System_Color color);
    // The box the label stands by: its caption becomes the box's name for a
    // screen reader, as with Qt's own buddies.
    void Set_Buddy(const TextBox& box);
    QLabel* Widget() const { return label_; }

private:
    void Fit_Font();
    QLabel* label_ = nullptr;
};

// A menu item whose check mark only the program changes: a click does not
// toggle it.
class MenuItem {
public:
    // Only items that carry a check mark are made checkable, so the others
    // show no indicator.
    void Create(QMenu* menu, const char* name, const QString& caption,
                bool checkable = false, bool checked = false);
    void Create_Separator(QMenu* menu, const char* name);
    bool Checked() const;
    void Set_Checked(bool checked);
    QAction* Action() const { return action_; }
    std::function<void()> Click;

private:
    QAction* action_ = nullptr;
    bool checked_ = false;
};

// An indexed group of menu items sharing one handler that gets the index.
template <std::size_t N>
struct MenuArray {
    std::array<MenuItem, N> item;
    std::function<void(int16_t)> Click;
    MenuItem& operator[](std::size_t i) { return item[i]; }
    const MenuItem& operator[](std::size_t i) const { return item[i]; }
    void Bind()
    {
        for (std::size_t i = 0; i < N; ++i)
            item[i].Click = [this, i] { if (Click) Click(int16_t(i)); };
    }
};

// The window's menus: a top-level one in its menu bar, made on first use,
// or a submenu.
QMenu* Add_Menu(QMainWindow* window, const char* name, const QString& caption);
QMenu* Add_Menu(QMenu* menu, const char* name, const QString& caption);

// The window's parts that are not controls.
QWidget* Client_Area(QMainWindow* window, const char* name, int width_twips, int height_twips);
void Set_Font(QWidget* window, const Font& font);
// One image a size: the desktop picks the one it shows, never scaling one up.
void Set_Icon(QWidget* window, const QStringList& images);

// Tab moves through the controls in the order given.
QWidget* Focus_Widget(const TextBox& c);
QWidget* Focus_Widget(const CommandButton& c);
QWidget* Focus_Widget(const CheckBox& c);
void Set_Tab_Order(std::initializer_list<QWidget*> order);
template <class... Control>
void Set_Tab_Order(const Control&... controls)
{
    Set_Tab_Order({ Focus_Widget(controls)... });
}

} // namespace platform::toolkit
