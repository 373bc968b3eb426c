#include "toolkit/Controls.h"

#include <QAction>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

namespace platform::toolkit {

namespace {
void Place(QWidget* w, const char* name, Twips_Rect r)
{
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(Px(r.left), Px(r.top), Px(r.width), Px(r.height));
}
} // namespace

void TextBox::Create(QWidget* parent, const char* name, Twips_Rect r, bool multi_line)
{
    if (multi_line) {
        multi_ = new QPlainTextEdit(parent);
        multi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        multi_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        multi_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The logs are rewritten in place; an undo history would only grow.
        multi_->setUndoRedoEnabled(false);
        Place(multi_, name, r);
    } else {
        line_ = new QLineEdit(parent);
        Place(line_, name, r);
    }
}

QWidget* TextBox::Widget() const
{
    return multi_ ? static_cast<QWidget*>(multi_) : static_cast<QWidget*>(line_);
}

QString TextBox::Text() const { return multi_ ? multi_->toPlainText() : line_->text(); }

void TextBox::Set_Text(const QString& text)
{
    if (multi_) {
        multi_->setPlainText(text);
        // A new text leaves the caret at the start.
        QTextCursor c = multi_->textCursor();
        c.setPosition(0);
        multi_->setTextCursor(c);
    } else {
        line_->setText(text);
        line_->setCursorPosition(0);
    }
}

int TextBox::Length() const
{
    return multi_ ? multi_->document()->characterCount() - 1 : int(line_->text().size());
}

int TextBox::SelStart() const
{
    if (multi_) {
        QTextCursor c = multi_->textCursor();
        return c.selectionStart();
    }
    return line_->hasSelectedText() ? line_->selectionStart() : line_->cursorPosition();
}

void TextBox::Set_SelStart(int pos)
{
    pos = std::clamp(pos, 0, Length());
    if (multi_) {
        QTextCursor c = multi_->textCursor();
        c.setPosition(pos);
        multi_->setTextCursor(c);
    } else {
        line_->setCursorPosition(pos);
    }
}

void TextBox::Set_SelText(const QString& text)
{
    if (multi_) {
        QTextCursor c = multi_->textCursor();
        c.insertText(text);
        multi_->setTextCursor(c);
    } else {
        line_->insert(text);
    }
}

bool TextBox::Enabled() const { return Widget()->isEnabled(); }
void TextBox::Set_Enabled(bool enabled) { Widget()->setEnabled(enabled); }

void TextBox::Set_Centred()
{
    if (multi_) {
        QTextOption opt = multi_->document()->defaultTextOption();
        opt.setAlignment(Qt::AlignHCenter);
        multi_->document()->setDefaultTextOption(opt);
    } else {
        line_->setAlignment(Qt::AlignHCenter);
    }
}

void CommandButton::Create(QWidget* parent, const char* name, const QString& caption, Twips_Rect r)
{
    button_ = new QPushButton(caption, parent);
    Place(button_, name, r);
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { if (Click) Click(); });
}

bool CommandButton::Enabled() const { return button_->isEnabled(); }
void CommandButton::Set_Enabled(bool enabled) { button_->setEnabled(enabled); }

void CheckBox::Create(QWidget* parent, const char* name, const QString& caption, Twips_Rect r)
{
    box_ = new QCheckBox(caption, parent);
    Place(box_, name, r);
    QObject::connect(box_, &QCheckBox::clicked, box_, [this] { if (Click) Click(); });
}

int16_t CheckBox::Value() const { return box_->isChecked() ? 1 : 0; }

void Label::Create(QWidget* parent, const char* name, const QString& caption, Twips_Rect r)
{
    label_ = new QLabel(caption, parent);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setWordWrap(true);
    Place(label_, name, r);
    Fit_Font();
}

void Label::Set_Font(const QFont& font)
{
    label_->setFont(font);
    Fit_Font();
}

// The designed sizes were made for a narrower font than Linux has; a caption
// that would be cut off is drawn smaller instead.
void Label::Fit_Font()
{
    constexpr double Smallest_Points = 6.0;
    QFont f = label_->font();
    const QSize box = label_->size();
    while (f.pointSizeF() > Smallest_Points) {
        const QRect need = QFontMetrics(f).boundingRect(QRect(0, 0, box.width(), 100000),
                                                        Qt::TextWordWrap | Qt::AlignLeft, label_->text());
        if (need.width() <= box.width() && need.height() <= box.height())
            break;
        f.setPointSizeF(f.pointSizeF() - 0.5);
    }
    label_->setFont(f);
}

void MenuItem::Create(QMenu* menu, const char* name, const QString& caption, bool checkable, bool checked)
{
    action_ = menu->addAction(caption);
    action_->setObjectName(QString::fromUtf8(name));
    action_->setCheckable(checkable || checked);
    checked_ = checked;
    action_->setChecked(checked);
    QObject::connect(action_, &QAction::triggered, action_, [this] {
        // Qt toggles a checkable action on its own; only the program may.
        action_->setChecked(checked_);
        if (Click)
            Click();
    });
}

void MenuItem::Create_Separator(QMenu* menu, const char* name)
{
    action_ = menu->addSeparator();
    action_->setObjectName(QString::fromUtf8(name));
}

bool MenuItem::Checked() const { return checked_; }

void MenuItem::Set_Checked(bool checked)
{
    checked_ = checked;
    if (checked)
        action_->setCheckable(true);
    action_->setChecked(checked);
}

QMenu* Add_Menu(QWidget* parent, const char* name, const QString& caption)
{
    QMenu* menu = nullptr;
    if (auto* bar = qobject_cast<QMenuBar*>(parent))
        menu = bar->addMenu(caption);
    else if (auto* up = qobject_cast<QMenu*>(parent))
        menu = up->addMenu(caption);
    if (menu) {
        menu->setObjectName(QString::fromUtf8(name));
        menu->menuAction()->setObjectName(QString::fromUtf8(name));
    }
    return menu;
}

} // namespace platform::toolkit
