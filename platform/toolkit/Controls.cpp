#include "platform/toolkit/Controls.h"
#include "platform/toolkit/Log_View.h"
#include "platform/toolkit/Toolkit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QPainter>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPalette>
#include <QStyleOption>
#include <QTextLayout>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace platform::toolkit {

namespace {
void Place(QWidget* w, const char* name, Twips_Rect r)
{
    // The object name is what findChild and style sheets go by; the rectangle is relative to the
    // parent widget.
    w->setObjectName(QString::fromUtf8(name));
    w->setGeometry(Px(r.left), Px(r.top), Px(r.width), Px(r.height));
}

QFont To_QFont(const Font& font)
{
    QFont f;
    QStringList all = font.families;
    // The fallbacks stand last, so they serve only where the requested families are not installed
    // or lack a character.
    all << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC")
        << QStringLiteral("Noto Serif CJK SC");
    f.setFamilies(all);
    f.setPointSizeF(font.points);
    // Styles are set only when wanted: even setBold(false) would count as an explicit choice and
    // stop the widget from inheriting bold from its parent's font.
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

// A caption that keeps its text laid out. The labels over the hex log are
// repainted with it at every frame, and a label lays its text out anew at
// each paint. Lines are placed as QPainter::drawText places a label's
// wrapped plain text, so the pixels are the label's own; anything else a
// label can show is left to QLabel.
class Caption : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        const QString& t = text();
        // With a buddy an ampersand becomes a mnemonic's underline.
        if (!isEnabled() || t.isEmpty() || t.contains(QLatin1Char('\t')) || frameWidth() != 0 || margin() != 0
            || indent() > 0 || !wordWrap() || textFormat() == Qt::RichText || layoutDirection() != Qt::LeftToRight
            || alignment() != (Qt::AlignLeft | Qt::AlignTop)
            || (buddy() && t.contains(QLatin1Char('&')))) {
            QLabel::paintEvent(e);
            return;
        }
        const QRect r = contentsRect();
        const QFont f(font(), this);
        if (!layout_ || laid_text_ != t || laid_font_ != f || laid_width_ != r.width())
            Lay_Out(t, f, r.width());
        QPainter p(this);
        QStyleOption opt;
        opt.initFrom(this);
        p.setPen(QPen(opt.palette.brush(foregroundRole()), p.pen().widthF()));
        if (!r.contains(bounds_.translated(r.topLeft()).toAlignedRect()))
            p.setClipRect(r, Qt::IntersectClip);
        for (int i = 0; i < layout_->lineCount(); ++i)
            layout_->lineAt(i).draw(&p, QPointF(r.x(), r.y()));
    }

private:
    void Lay_Out(const QString& t, const QFont& f, int width)
    {
        // The text is remembered as given, before line feeds are replaced; comparing against the
        // replaced form would lay out a caption of several lines at every paint.
        laid_text_ = t;
        laid_font_ = f;
        laid_width_ = width;
        QString shown = t;
        // QTextLayout does not break a line at a line feed, only at the Unicode separator.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout_ = std::make_unique<QTextLayout>(shown, f, this);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WordWrap);
        layout_->setTextOption(option);
        // Without the cache QTextLayout drops most of its work at endLayout and would shape the
        // text again when drawing.
        layout_->setCacheEnabled(true);
        const qreal leading = QFontMetricsF(f).leading();
        qreal height = -leading;
        qreal widest = 0;
        layout_->beginLayout();
        for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
            line.setLineWidth(std::max<qreal>(0, width));
            height += leading;
            height = std::ceil(height);
            line.setPosition(QPointF(0, height));
            height += line.ascent() + line.descent();
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout_->endLayout();
        bounds_ = QRectF(0, 0, widest, height);
    }

    std::unique_ptr<QTextLayout> layout_;
    QString laid_text_;
    QFont laid_font_;
    int laid_width_ = -1;
    QRectF bounds_;
};

// A box that changed goes to the screen on its own once the handler has
// returned, ahead of what is queued: the logs' refresh comes next, and in a
// paint shared with them the reading would wait for their new lines to be
// laid out and drawn. One paint takes every box that changed meanwhile.
struct Due {
    QPointer<QWidget> box;
    QRect area;
};
std::vector<Due> show_due;

// Whether a paint of `area` alone leaves no pixel of it to what is behind.
bool Paints_Every_Pixel(QWidget* box, const QRect& area);

void Show_Soon(QWidget* box, const QRect& area)
{
    for (Due& d : show_due)
        if (d.box == box) {
            d.area |= area;
            return;
        }
    show_due.push_back({ box, area });
    if (show_due.size() > 1)
        return;
    // Not the box itself: the paint is due whichever of the boxes goes.
    static QPointer<QObject> context;
    if (!context)
        context = new QObject(QCoreApplication::instance());
    Post_Outside_Yield_First(context, [] {
        const std::vector<Due> due = std::exchange(show_due, {});
        // A box that paints every pixel of its area is let be opaque for this
        // paint, so that what lies behind it is not painted again first. What
        // is already due goes to the screen before: a paint that reaches past
        // such an area would find the box opaque, and the parts of its frame
        // that let the window show through would be drawn over stale pixels.
        // So it is all the boxes due or none: one painted whole could reach
        // into another's frame.
        std::vector<QPointer<QWidget>> opaque;
        for (const Due& d : due) {
            if (!d.box || !d.box->isVisible())
                continue;
            if (d.box->testAttribute(Qt::WA_OpaquePaintEvent) || !Paints_Every_Pixel(d.box, d.area)) {
                opaque.clear();
                break;
            }
            opaque.push_back(d.box);
        }
        std::vector<QWidget*> synced;
        for (const QPointer<QWidget>& box : opaque) {
            QWidget* window = box->window();
            if (std::find(synced.begin(), synced.end(), window) != synced.end())
                continue;
            synced.push_back(window);
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window, &request);
        }
        for (const QPointer<QWidget>& box : opaque)
            if (box)
                box->setAttribute(Qt::WA_OpaquePaintEvent, true);
        QWidget* last = nullptr;
        QRect last_area;
        for (const Due& d : due) {
            if (!d.box || !d.box->isVisible())
                continue;
            if (last)
                last->update(last_area);
            last = d.box;
            last_area = d.area;
        }
        // The last at once: that paints the others' too.
        if (last)
            last->repaint(last_area);
        for (const QPointer<QWidget>& box : opaque)
            if (box)
                box->setAttribute(Qt::WA_OpaquePaintEvent, false);
    });
}

void Show_Soon(QWidget* box) { Show_Soon(box, box->rect()); }

// A line box whose new text alone goes to the screen: the box draws its
// text clipped to its contents, inside the frame, so a new text changes no
// pixel outside them. Repainting only those leaves out most of what lies
// behind, and lets the panel come from a picture (below).
class Line_Edit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // The new text, the caret at its start.
    void Set_Text_Only(const QString& text)
    {
        // Already held by a parent: its own repaint comes later.
        if (testAttribute(Qt::WA_UpdatesDisabled)) {
            setText(text);
            setCursorPosition(0);
            return;
        }
        setAttribute(Qt::WA_UpdatesDisabled, true);
        setText(text);
        setCursorPosition(0);
        setAttribute(Qt::WA_UpdatesDisabled, false);
        Show_Soon(this, Contents() & rect());
    }

    // While a paint covers nothing outside the contents.
    bool Painting_Inside() const { return painting_inside_; }

    // Whether a paint of `area` draws the panel over every pixel of it.
    bool Covers(const QRect& area) const;

    // The panel as last drawn, and what it was drawn for.
    struct Picture {
        QImage image;
        QRect rect;
        QStyle::State state;
        int line_width = -1, mid_line_width = -1;
        int features = -1;
        qint64 palette = -1;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QRect inside;
        bool opaque_inside = false;   // every pixel of `inside` fully painted
    };
    mutable Picture picture;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        painting_inside_ = Contents().contains(e->region().boundingRect());
        QLineEdit::paintEvent(e);
        painting_inside_ = false;
    }

private:
    friend class Line_Box_Style;

    QRect Contents() const
    {
        QStyleOptionFrame option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    }

    bool painting_inside_ = false;
};

// The line boxes' style: the application's, except that the panel behind a
// box's text is drawn from a picture of it when a paint stays inside the
// box's contents and the panel covers those fully. The style's rounded
// frame costs more to draw than the text; inside the contents the picture
// holds the very pixels drawing it gives, whatever lies behind the box.
class Line_Box_Style : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                       const QWidget* widget) const override
    {
        if (element != PE_PanelLineEdit || !From_Picture(option, p, widget))
            QProxyStyle::drawPrimitive(element, option, p, widget);
    }

    // Whether the panel last drawn for the box is what its style draws now,
    // and covers `area` with no pixel left to what is behind.
    bool Covers(const Line_Edit* edit, const QRect& area) const
    {
        const Line_Edit::Picture& pic = edit->picture;
        if (pic.image.isNull() || !pic.opaque_inside || !pic.inside.contains(area)
            || pic.image.devicePixelRatio() != edit->devicePixelRatioF())
            return false;
        QStyleOptionFrame frame;
        edit->initStyleOption(&frame);
        if (frame.palette.brush(QPalette::Base).style() != Qt::SolidPattern || !Drawn_For(pic, frame))
            return false;
        return subElementRect(SE_LineEditContents, &frame, edit) == pic.inside;
    }

private:
    static bool Drawn_For(const Line_Edit::Picture& pic, const QStyleOptionFrame& frame)
    {
        return pic.rect == frame.rect && pic.state == frame.state && pic.line_width == frame.lineWidth
            && pic.mid_line_width == frame.midLineWidth && pic.features == int(frame.features)
            && pic.palette == frame.palette.cacheKey() && pic.direction == frame.direction;
    }

    bool From_Picture(const QStyleOption* option, QPainter* p, const QWidget* widget) const
    {
        const auto* edit = dynamic_cast<const Line_Edit*>(widget);
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (!edit || !frame || !edit->Painting_Inside() || !p->transform().isIdentity() || !p->paintEngine())
            return false;
        // Pixels are copied one for one: onto an image, at a whole scale.
        QPaintDevice* device = p->paintEngine()->paintDevice();
        const qreal ratio = widget->devicePixelRatioF();
        if (!device || device->devType() != QInternal::Image || ratio != std::floor(ratio) || ratio < 1)
            return false;
        const QImage::Format format = static_cast<QImage*>(device)->format();
        // A patterned base would be drawn from another origin.
        if (frame->palette.brush(QPalette::Base).style() != Qt::SolidPattern)
            return false;
        Line_Edit::Picture& pic = edit->picture;
        if (pic.image.isNull() || pic.image.format() != format || pic.image.devicePixelRatio() != ratio
            || !Drawn_For(pic, *frame))
            Draw_Picture(&pic, frame, widget, format, ratio);
        QStyleOptionFrame contents_option = *frame;
        const QRect inside = subElementRect(SE_LineEditContents, &contents_option, widget);
        if (pic.inside != inside) {
            pic.inside = inside;
            pic.opaque_inside = Opaque(pic, inside, frame, widget, ratio);
        }
        if (!pic.opaque_inside)
            return false;
        p->drawImage(frame->rect.topLeft(), pic.image);
        return true;
    }

    void Draw_Picture(Line_Edit::Picture* pic, const QStyleOptionFrame* frame, const QWidget* widget,
                      QImage::Format format, qreal ratio) const
    {
        pic->image = Panel(frame, widget, format, ratio);
        pic->rect = frame->rect;
        pic->state = frame->state;
        pic->line_width = frame->lineWidth;
        pic->mid_line_width = frame->midLineWidth;
        pic->features = int(frame->features);
        pic->palette = frame->palette.cacheKey();
        pic->direction = frame->direction;
        pic->inside = QRect();
        pic->opaque_inside = false;
    }

    QImage Panel(const QStyleOptionFrame* frame, const QWidget* widget, QImage::Format format, qreal ratio) const
    {
        QImage image(frame->rect.size() * ratio, format);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(-frame->rect.topLeft());
        QProxyStyle::drawPrimitive(PE_PanelLineEdit, frame, &p, widget);
        return image;
    }

    // Whether the panel alone leaves no pixel of `inside` to what is behind.
    bool Opaque(const Line_Edit::Picture& pic, const QRect& inside, const QStyleOptionFrame* frame,
                const QWidget* widget, qreal ratio) const
    {
        const QImage alpha = pic.image.hasAlphaChannel()
            ? pic.image : Panel(frame, widget, QImage::Format_ARGB32_Premultiplied, ratio);
        const QRect pixels = QRect(QPointF((inside.topLeft() - frame->rect.topLeft()) * ratio).toPoint(),
                                   inside.size() * ratio);
        if (pixels.isEmpty() || !alpha.rect().contains(pixels))
            return false;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (qAlpha(alpha.pixel(x, y)) != 255)
                    return false;
        return true;
    }
};

bool Line_Edit::Covers(const QRect& area) const
{
    const auto* own = dynamic_cast<const Line_Box_Style*>(style());
    return own && !area.isEmpty() && own->Covers(this, area);
}

bool Paints_Every_Pixel(QWidget* box, const QRect& area)
{
    const auto* edit = dynamic_cast<const Line_Edit*>(box);
    return edit && edit->Covers(area);
}

// One for every line box, made from the application's style; none where a
// style sheet or a style of the program's own is in force.
QStyle* Line_Style()
{
    static QPointer<QStyle> made;
    static bool tried = false;
    if (made || tried)
        return made;
    tried = true;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !app->styleSheet().isEmpty())
        return nullptr;
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    if (!base)
        return nullptr;
    made = new Line_Box_Style(base);
    made->setParent(app);
    return made;
}
} // namespace

void TextBox::Create(QWidget* parent, const char* name, Twips_Rect r, bool multi_line)
{
    if (multi_line) {
        auto* log = new Log_View(parent);
        // Latin digits and letters need no text shaping, and laying out is
        // most of what an insertion costs.
        QFont no_shaping;
        no_shaping.setStyleStrategy(QFont::PreferNoShaping);
        log->setFont(no_shaping);
        Place(log, name, r);
        box_ = Log_Box{ log };
    } else {
        auto* edit = new Line_Edit(parent);
        if (QStyle* style = Line_Style())
            edit->setStyle(style);
        Place(edit, name, r);
        box_ = Line_Box{ edit };
    }
}

// The generic lambdas compile only if Line_Box and Log_Box both offer the member under the same
// name; a new operation has to be added to both.
QWidget* TextBox::Widget() const { return std::visit([](const auto& b) { return b.Widget(); }, box_); }

QString TextBox::Text() const { return std::visit([](const auto& b) { return b.Text(); }, box_); }

void TextBox::Set_Text(const QString& text)
{
    std::visit([&](auto& b) { b.Set_Text(text); }, box_);
}

int TextBox::Length() const { return std::visit([](const auto& b) { return b.Length(); }, box_); }

int TextBox::SelStart() const { return std::visit([](const auto& b) { return b.SelStart(); }, box_); }

void TextBox::Set_SelStart(int pos)
{
    // A position past the end means the end, so a caller may pass any large number to move there;
    // a negative one means the start.
    pos = std::clamp(pos, 0, Length());
    std::visit([pos](auto& b) { b.Set_SelStart(pos); }, box_);
}

void TextBox::Set_SelText(const QString& text)
{
    std::visit([&](auto& b) { b.Set_SelText(text); }, box_);
}

bool TextBox::Enabled() const { return Widget()->isEnabled(); }

void TextBox::Set_Enabled(bool enabled)
{
    std::visit([enabled](auto& b) { b.Set_Enabled(enabled); }, box_);
}

void TextBox::Set_Centred()
{
    std::visit([](auto& b) { b.Set_Centred(); }, box_);
}

void TextBox::Set_Font(const Font& font) { Widget()->setFont(To_QFont(font)); }

void TextBox::Set_Focus() { Widget()->setFocus(); }

void TextBox::Set_Accessible_Name(const QString& name) { Widget()->setAccessibleName(name); }

void TextBox::Set_Accessible_Description(const QString& description)
{
    Widget()->setAccessibleDescription(description);
}

QWidget* TextBox::Line_Box::Widget() const { return edit; }

QString TextBox::Line_Box::Text() const { return edit->text(); }

void TextBox::Line_Box::Set_Text(const QString& text)
{
    // The same text again would still repaint the box; the readings are
    // rewritten at every serial event.
    if (edit->text() != text) {
        if (auto* line = dynamic_cast<Line_Edit*>(edit)) {
            line->Set_Text_Only(text);
            return;
        }
        edit->setText(text);
        Show_Soon(edit);
    }
    edit->setCursorPosition(0);
}

int TextBox::Line_Box::Length() const { return int(edit->text().size()); }

int TextBox::Line_Box::SelStart() const
{
    // With a selection the cursor may stand at either end of it, so the start has to be asked for.
    return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}

void TextBox::Line_Box::Set_SelStart(int pos) { edit->setCursorPosition(pos); }

// insert replaces the selected text, or adds at the cursor when nothing is selected.
void TextBox::Line_Box::Set_SelText(const QString& text) { edit->insert(text); }

void TextBox::Line_Box::Set_Enabled(bool enabled)
{
    // Compared before the change, since afterwards the two would always be equal. Asking for the
    // paint first is fine: it is only posted and runs after the new state is set.
    if (edit->isEnabled() != enabled)
        Show_Soon(edit);
    edit->setEnabled(enabled);
}

void TextBox::Line_Box::Set_Centred() { edit->setAlignment(Qt::AlignHCenter); }

QWidget* TextBox::Log_Box::Widget() const { return log; }

QString TextBox::Log_Box::Text() const { return log->Text(); }

// The log's changes do not go through Show_Soon; only line boxes are painted ahead.
void TextBox::Log_Box::Set_Text(const QString& text) { log->Set_Text(text); }

int TextBox::Log_Box::Length() const { return log->Length(); }

int TextBox::Log_Box::SelStart() const { return log->Selection_Start(); }

void TextBox::Log_Box::Set_SelStart(int pos) { log->Set_Caret(pos); }

void TextBox::Log_Box::Set_SelText(const QString& text) { log->Insert(text); }

void TextBox::Log_Box::Set_Enabled(bool enabled) { log->setEnabled(enabled); }

void TextBox::Log_Box::Set_Centred() { log->Set_Alignment(Qt::AlignHCenter); }

void CommandButton::Create(QWidget* parent, const char* name, const QString& caption, Twips_Rect r)
{
    Create(parent, name, caption);
    Place(button_, name, r);
}

// Leaves the geometry alone, for buttons that a layout places, as in Button_Row::Add.
void CommandButton::Create(QWidget* parent, const char* name, const QString& caption)
{
    button_ = new QPushButton(caption, parent);
    button_->setObjectName(QString::fromUtf8(name));
    // The lambda holds this, so the CommandButton must stay at its address as long as the widget
    // can be clicked. Click is looked up at the time of the click and may be assigned after
    // Create.
    QObject::connect(button_, &QPushButton::clicked, button_, [this] { if (Click) Click(); });
}

bool CommandButton::Enabled() const { return button_->isEnabled(); }
void CommandButton::Set_Enabled(bool enabled) { button_->setEnabled(enabled); }

void CheckBox::Create(QWidget* parent, const char* name, const QString& caption, Twips_Rect r)
{
    box_ = new QCheckBox(caption, parent);
    Place(box_, name, r);
    // On every change of the value, once, whatever made it: a click, a key,
    // the program, or an assistive tool's action, which emits no clicked.
    QObject::connect(box_, &QCheckBox::toggled, box_, [this] { if (Click) Click(); });
}

int16_t CheckBox::Value() const { return box_->isChecked() ? 1 : 0; }

void Label::Create(QWidget* parent, const char* name, const QString& caption, Twips_Rect r)
{
    label_ = new Caption(caption, parent);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setWordWrap(true);
    Place(label_, name, r);
    // Has to follow Place, because the fit is measured against the label's final size.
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
    // Copies the application's colour as it is now; a later palette change is not followed.
    p.setColor(QPalette::WindowText, QApplication::palette().color(To_Qt(color)));
    label_->setPalette(p);
}

void Label::Set_Buddy(const TextBox& box) { label_->setBuddy(box.Widget()); }

// The designed sizes were made for a narrower font than Linux has; a caption
// that would be cut off is drawn smaller instead.
void Label::Fit_Font()
{
    constexpr double Smallest_Points = 6.0;
    QFont f = label_->font();
    const QSize box = label_->size();
    // Goes down in half points, so 9 is followed by 8.5 and 8, until the text fits or the limit is
    // reached; at the limit it may still be cut off. A font sized in pixels reports -1 points and
    // is left as it is.
    while (f.pointSizeF() > Smallest_Points) {
        // The great height leaves only the width as a limit, so the result tells how tall the
        // wrapped text really is. A single word wider than the box shows up as excess width.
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
    // Qt ignores setChecked on an action that is not checkable, so a checked item is made
    // checkable whatever the caller said.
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
    // checked_ is the state that counts: the triggered handler puts the action back to it before
    // calling Click, so a Click handler that wants a toggle has to call this.
    checked_ = checked;
    if (checked)
        action_->setCheckable(true);
    action_->setChecked(checked);
}

QMenu* Add_Menu(QMainWindow* window, const char* name, const QString& caption)
{
    // menuBar creates the bar on the first call and returns the same one afterwards, so repeated
    // calls add menus side by side.
    QMenuBar* bar = window->menuBar();
    bar->setObjectName(QStringLiteral("menubar"));
    // In the window on every desktop, as designed.
    bar->setNativeMenuBar(false);
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromUtf8(name));
    // The entry that opens the menu is an action of its own and gets the same name, so either can
    // be found by it.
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
    // The size is fixed on the client area, not the window, so the menu bar and a Button_Row take
    // their height outside it.
    client->setFixedSize(Px(width_twips), Px(height_twips));
    window->setCentralWidget(client);
    return client;
}

void Set_Font(QWidget* window, const Font& font) { window->setFont(To_QFont(font)); }

void Set_Icon(QWidget* window, const QStringList& images)
{
    QIcon icon;
    for (const QString& image : images)
        icon.addFile(image);
    window->setWindowIcon(icon);
}

QWidget* Focus_Widget(const TextBox& c) { return c.Widget(); }
QWidget* Focus_Widget(const CommandButton& c) { return c.Widget(); }
QWidget* Focus_Widget(const CheckBox& c) { return c.Widget(); }

void Set_Tab_Order(std::initializer_list<QWidget*> order)
{
    QWidget* const* w = order.begin();
    // Links neighbours pairwise: a, b, c gives a to b, then b to c. Writing i + 1 < size rather
    // than i < size - 1 keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(w[i], w[i + 1]);
}

} // namespace platform::toolkit
