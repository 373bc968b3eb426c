#include "toolkit/Controls.h"
#include "toolkit/Toolkit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace platform::toolkit {

namespace {
void Place(QWidget* w, const char* name, Twips_Rect r)
{
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(Px(r.left), Px(r.top), Px(r.width), Px(r.height));
}

QFont To_QFont(const Font& font)
{
    QFont f;
    QStringList all = font.families;
    all << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC")
        << QStringLiteral("Noto Serif CJK SC");
    f.setFamilies(all);
    f.setPointSizeF(font.points);
    if (font.bold)
        f.setBold(true);
    if (font.italic)
        f.setItalic(true);
    if (font.underline)
        f.setUnderline(true);
    return f;
}

QPalette::ColorRole To_Qt(System_Color color)
{
    switch (color) {
    case System_Color::Info_Background: break;
    }
    return QPalette::ToolTipBase;
}

// Pending log text reaches the screen at most one display frame late.
constexpr int Pending_Flush_Ms = 16;

// Hands a box's pending text to its widget one frame after it began, or
// before the operator's input reaches the box or its viewport. Once a frame
// has passed since the last hand-over, the next one comes as soon as the
// handler writing the text has returned: after a reply the line is quiet,
// and drawing then keeps the next reply from landing in the middle of it.
class Flusher : public QObject {
public:
    Flusher(QObject* parent, std::function<void()> flush)
        : QObject(parent), flush_(std::move(flush))
    {
        timer_.setSingleShot(true);
        timer_.setInterval(Pending_Flush_Ms);
        connect(&timer_, &QTimer::timeout, this, [this] { flush_(); });
        since_flush_.start();
    }

    // Text was added to what is pending.
    void Schedule()
    {
        if (!timer_.isActive())
            timer_.start();
        if (!early_posted_ && since_flush_.elapsed() >= Pending_Flush_Ms) {
            early_posted_ = true;
            Post_Outside_Yield(this, [this] {
                early_posted_ = false;
                if (timer_.isActive())
                    flush_();
            });
        }
    }
    // The text was handed over.
    void Done()
    {
        timer_.stop();
        since_flush_.start();
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (Is_Input(e->type()))
            flush_();
        return false;
    }

private:
    static bool Is_Input(QEvent::Type t)
    {
        switch (t) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
            return true;
        default:
            return false;
        }
    }

    std::function<void()> flush_;
    QTimer timer_;
    QElapsedTimer since_flush_;
    bool early_posted_ = false;
};

// A log's vertical bar, drawn flat. It moves at nearly every frame of a
// stream, and the style's gradients cost more than the text beside them
// (their fills are handed to pooled threads). Parts sit where the style
// puts them, so the style's own hit tests still match what is drawn.
class Log_Scroll_Bar : public QScrollBar {
public:
    explicit Log_Scroll_Bar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        QPainter p(this);
        const QPalette& pal = palette();
        const bool enabled = isEnabled() && minimum() != maximum();
        p.fillRect(rect(), pal.color(QPalette::Window));
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(0, 0, 0, height() - 1);

        const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
        if (enabled && slider.isValid()) {
            const QRect r = slider.adjusted(2, 1, -2, -1);
            const bool down = isSliderDown() || (opt.activeSubControls & QStyle::SC_ScrollBarSlider);
            p.fillRect(r, down ? pal.color(QPalette::Dark) : pal.color(QPalette::Mid));
        }
        const std::pair<QStyle::SubControl, QStyle::PrimitiveElement> arrows[] = {
            { QStyle::SC_ScrollBarSubLine, QStyle::PE_IndicatorArrowUp },
            { QStyle::SC_ScrollBarAddLine, QStyle::PE_IndicatorArrowDown },
        };
        for (const auto& [part, arrow] : arrows) {
            QStyleOption a;
            a.initFrom(this);
            a.rect = style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
            if (!a.rect.isValid())
                continue;
            if (!enabled)
                a.state &= ~QStyle::State_Enabled;
            style()->drawPrimitive(arrow, &a, &p, this);
        }
    }
};

} // namespace

// The filter and any flush still due go with the box; the widget may outlive it.
TextBox::~TextBox() { delete flusher_; }

void TextBox::Create(QWidget* parent, const char* name, Twips_Rect r, bool multi_line)
{
    if (multi_line) {
        multi_ = new QPlainTextEdit(parent);
        multi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        multi_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        multi_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The logs are rewritten in place; an undo history would only grow.
        multi_->setUndoRedoEnabled(false);
        // Every insertion lays the whole paragraph out again; shaping it is
        // most of that, and Latin digits and letters do not need it.
        QFont no_shaping;
        no_shaping.setStyleStrategy(QFont::PreferNoShaping);
        multi_->setFont(no_shaping);
        // The bar paints all of itself: moving it need not repaint the box
        // and the window behind it. Marked once the box has taken it, which
        // does not keep the mark.
        multi_->setVerticalScrollBar(new Log_Scroll_Bar(multi_));
        multi_->verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
        Place(multi_, name, r);
        flusher_ = new Flusher(multi_, [this] { Flush(); });
        multi_->installEventFilter(flusher_);
        multi_->viewport()->installEventFilter(flusher_);
    } else {
        line_ = new QLineEdit(parent);
        Place(line_, name, r);
    }
}

QWidget* TextBox::Widget() const
{
    // Whoever takes the widget may read it directly.
    Flush();
    return multi_ ? static_cast<QWidget*>(multi_) : static_cast<QWidget*>(line_);
}

QString TextBox::Text() const
{
    Flush();
    return multi_ ? multi_->toPlainText() : line_->text();
}

void TextBox::Set_Text(const QString& text)
{
    if (multi_) {
        pending_.clear();
        multi_->setPlainText(text);
        // A new text leaves the caret at the start.
        QTextCursor c = multi_->textCursor();
        c.setPosition(0);
        multi_->setTextCursor(c);
    } else {
        // The same text again would still repaint the box; the readings are
        // rewritten at every serial event.
        if (line_->text() != text)
            line_->setText(text);
        line_->setCursorPosition(0);
    }
}

int TextBox::Length() const
{
    return multi_ ? multi_->document()->characterCount() - 1 + int(pending_.size()) : int(line_->text().size());
}

int TextBox::SelStart() const
{
    if (multi_) {
        QTextCursor c = multi_->textCursor();
        // Pending text only ever goes in at a caret without a selection.
        return c.selectionStart() + int(pending_.size());
    }
    return line_->hasSelectedText() ? line_->selectionStart() : line_->cursorPosition();
}

void TextBox::Set_SelStart(int pos)
{
    pos = std::clamp(pos, 0, Length());
    if (multi_) {
        // Already where the pending text will leave it.
        if (!pending_.isEmpty() && pos == SelStart())
            return;
        Flush();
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
        if (!pending_.isEmpty()) {
            pending_ += text;
            Schedule_Flush();
            return;
        }
        QTextCursor c = multi_->textCursor();
        if (text.isEmpty() || c.hasSelection()) {
            c.insertText(text);
            multi_->setTextCursor(c);
            return;
        }
        pending_ = text;
        Schedule_Flush();
    } else {
        line_->insert(text);
    }
}

void TextBox::Flush() const
{
    if (!multi_ || pending_.isEmpty())
        return;
    const QString text = std::exchange(pending_, QString());
    if (auto* f = static_cast<Flusher*>(flusher_.data()))
        f->Done();
    QTextCursor c = multi_->textCursor();
    c.insertText(text);
    multi_->setTextCursor(c);
}

void TextBox::Schedule_Flush()
{
    if (auto* f = static_cast<Flusher*>(flusher_.data()))
        f->Schedule();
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

void TextBox::Set_Font(const Font& font) { Widget()->setFont(To_QFont(font)); }

void TextBox::Set_Focus() { Widget()->setFocus(); }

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

void Label::Set_Font(const Font& font)
{
    label_->setFont(To_QFont(font));
    Fit_Font();
}

void Label::Set_ForeColor(System_Color color)
{
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, QApplication::palette().color(To_Qt(color)));
    label_->setPalette(p);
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

QMenu* Add_Menu(QMainWindow* window, const char* name, const QString& caption)
{
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("menubar"));
    // In the window on every desktop, as designed.
    bar->setNativeMenuBar(false);
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromUtf8(name));
    menu->menuAction()->setObjectName(QString::fromUtf8(name));
    return menu;
}

QMenu* Add_Menu(QMenu* parent, const char* name, const QString& caption)
{
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(QString::fromUtf8(name));
    menu->menuAction()->setObjectName(QString::fromUtf8(name));
    return menu;
}

QWidget* Client_Area(QMainWindow* window, const char* name, int width_twips, int height_twips)
{
    auto* client = new QWidget(window);
    client->setObjectName(QString::fromUtf8(name));
    client->setFixedSize(Px(width_twips), Px(height_twips));
    window->setCentralWidget(client);
    return client;
}

void Set_Font(QWidget* window, const Font& font) { window->setFont(To_QFont(font)); }

void Set_Icon(QWidget* window, const QString& resource) { window->setWindowIcon(QIcon(resource)); }

QWidget* Focus_Widget(const TextBox& c) { return c.Widget(); }
QWidget* Focus_Widget(const CommandButton& c) { return c.Widget(); }
QWidget* Focus_Widget(const CheckBox& c) { return c.Widget(); }

void Set_Tab_Order(std::initializer_list<QWidget*> order)
{
    QWidget* const* w = order.begin();
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(w[i], w[i + 1]);
}

} // namespace platform::toolkit
