#include "platform/toolkit/StatusLine.h"
#include "platform/toolkit/Strip.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QRawFont>
#include <QRegion>
#include <QStatusBar>
#include <QStringList>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace platform::toolkit {

namespace {

// The bar's layout asks its label for a size after every new text, and a
// label answers by laying the text out again. Its width is ignored and its
// height fixed, so the answer taken once at creation stays right.
//
// A selectable label keeps its text in a text document, laid out anew for
// every text and asking for a second paint when it is. Until the operator
// selects something the label draws its lines itself, each paragraph laid
// out once and placed where the document puts it; the document is then only
// filled and laid out when the operator reaches for the text. A paragraph
// keeps its glyphs shaped: a QTextLayout otherwise shapes them again at
// every paint.
class Status_Label : public QLabel {
public:
    using QLabel::QLabel;
    void Freeze_Hints()
    {
        hint_ = QLabel::sizeHint();
        min_hint_ = QLabel::minimumSizeHint();
        frozen_ = true;
    }
    QSize sizeHint() const override { return frozen_ ? hint_ : QLabel::sizeHint(); }
    QSize minimumSizeHint() const override { return frozen_ ? min_hint_ : QLabel::minimumSizeHint(); }

    // A new text mostly changes a few numbers. The label's own setText asks
    // for all of it to be painted again; where the label draws its lines
    // itself and nothing but the text changed, only the glyphs that differ
    // are, with room for their ink.
    void Set_Text_Only(const QString& text)
    {
        const QRect r = contentsRect();
        if (testAttribute(Qt::WA_UpdatesDisabled) || !isVisible() || !Draws_Itself() || laid_text_ != this->text()
            || laid_font_ != font() || laid_width_ != r.width() || text.isEmpty() || text.isRightToLeft()) {
            setText(text);
            return;
        }
        setAttribute(Qt::WA_UpdatesDisabled, true);
        setText(text);
        setAttribute(Qt::WA_UpdatesDisabled, false);
        Paragraphs old = std::move(paragraphs_);
        const qreal old_top = Top(r);
        Lay_Out(r.width(), &old);
        QRegion changed;
        if (Top(r) != old_top || !Changed_Glyphs(old, &changed)) {
            update();
            return;
        }
        changed.translate(r.x(), int(Top(r)));
        update(changed & r);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!Draws_Itself()) {
            QLabel::paintEvent(e);
            return;
        }
        const QRect r = contentsRect();
        if (laid_text_ != text() || laid_font_ != font() || laid_width_ != r.width())
            Lay_Out(r.width(), nullptr);
        QPainter p(this);
        QStyleOption opt;
        opt.initFrom(this);
        p.setPen(opt.palette.color(foregroundRole()));
        p.translate(r.x(), Top(r));
        // Only what meets the region Qt asks for is blended.
        p.setClipRect(QRect(0, 0, r.width(), r.height()));
        for (const Paragraph& paragraph : paragraphs_)
            paragraph.layout->draw(&p, QPointF(0, 0));
    }

private:
    // One glyph as drawn: which, where, of which font.
    struct Glyph {
        qreal x, y;
        quint32 index;
        int font;   // into the fonts of its line
        bool operator<(const Glyph& o) const
        {
            return x != o.x ? x < o.x : y != o.y ? y < o.y : index < o.index;
        }
        bool Same_Place(const Glyph& o) const { return x == o.x && y == o.y && index == o.index; }
    };
    struct Line_Glyphs {
        std::vector<Glyph> glyphs;   // in the order of Glyph::operator<
        std::vector<QRawFont> fonts;
    };
    struct Paragraph {
        std::unique_ptr<QTextLayout> layout;
        // Per line, once compared; kept with the layout for the next text.
        std::vector<Line_Glyphs> lines;
        bool kept = false;   // taken over from the text before
    };
    using Paragraphs = std::vector<Paragraph>;

    // Until the operator selects something, as the label would draw it.
    bool Draws_Itself() const
    {
        return isEnabled() && !hasSelectedText() && !hasFocus() && !text().isEmpty() && textFormat() == Qt::PlainText
            && alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && !wordWrap() && frameWidth() == 0 && margin() == 0
            && indent() <= 0 && layoutDirection() == Qt::LeftToRight && !text().isRightToLeft();
    }

    // Centred as the label centres its document, on a whole pixel.
    qreal Top(const QRect& r) const { return std::floor(r.y() + std::max((r.height() - height_) / 2, qreal(0))); }

    // A paragraph of `old` whose text and place stay is kept as laid out.
    void Lay_Out(int width, Paragraphs* old)
    {
        laid_text_ = text();
        laid_font_ = font();
        laid_width_ = width;
        paragraphs_.clear();
        QTextOption option;
        option.setAlignment(Qt::AlignLeft);
        option.setWrapMode(QTextOption::ManualWrap);
        qreal y = 0;
        for (const QString& text : laid_text_.split(QLatin1Char('\n'))) {
            const size_t i = paragraphs_.size();
            if (old && i < old->size() && (*old)[i].layout->text() == text && (*old)[i].layout->lineCount() > 0
                && (*old)[i].layout->lineAt(0).y() == y) {
                Paragraph kept = std::move((*old)[i]);
                kept.kept = true;
                const QTextLine last = kept.layout->lineAt(kept.layout->lineCount() - 1);
                y = last.y() + last.height();
                paragraphs_.push_back(std::move(kept));
                continue;
            }
            Paragraph paragraph;
            paragraph.layout = std::make_unique<QTextLayout>(text, laid_font_, this);
            QTextLayout& layout = *paragraph.layout;
            layout.setTextOption(option);
            // Shaped once, for the comparison and every paint after.
            layout.setCacheEnabled(true);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setLeadingIncluded(true);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            layout.endLayout();
            paragraphs_.push_back(std::move(paragraph));
        }
        height_ = y;
    }

    static const Line_Glyphs& Glyphs_Of(Paragraph& paragraph, int l)
    {
        if (paragraph.lines.empty())
            paragraph.lines.resize(size_t(paragraph.layout->lineCount()));
        Line_Glyphs& line = paragraph.lines[size_t(l)];
        if (!line.glyphs.empty() || !line.fonts.empty())
            return line;
        for (const QGlyphRun& run : paragraph.layout->lineAt(l).glyphRuns()) {
            const QRawFont font = run.rawFont();
            const auto known = std::find(line.fonts.begin(), line.fonts.end(), font);
            const int f = int(known - line.fonts.begin());
            if (known == line.fonts.end())
                line.fonts.push_back(font);
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> places = run.positions();
            for (qsizetype g = 0; g < indexes.size() && g < places.size(); ++g)
                line.glyphs.push_back({ places[g].x(), places[g].y(), indexes[g], f });
        }
        if (!std::is_sorted(line.glyphs.begin(), line.glyphs.end()))
            std::stable_sort(line.glyphs.begin(), line.glyphs.end());
        return line;
    }

    // Adds to `boxes` the place of every glyph of `line` that `differs`,
    // wide enough for its ink however it is hinted and smoothed, and as tall
    // as the line at least. False where a glyph's ink cannot be bounded.
    static bool Add_Boxes(const QTextLine& line, const Line_Glyphs& glyphs, const std::vector<bool>& differs,
                          std::vector<QRect>& boxes)
    {
        const qreal room = std::max(qreal(2), std::ceil(line.height() / 4));
        const qreal far = 4 * line.height();
        for (size_t g = 0; g < glyphs.glyphs.size(); ++g) {
            if (!differs[g])
                continue;
            const Glyph& glyph = glyphs.glyphs[g];
            const QRawFont& font = glyphs.fonts[size_t(glyph.font)];
            if (!font.isValid())
                return false;
            const QRectF ink = font.boundingRect(glyph.index);
            QPointF advance;
            if (!font.advancesForGlyphIndexes(&glyph.index, &advance, 1))
                return false;
            const qreal step = advance.x();
            if (ink.width() > far || ink.height() > far || std::abs(ink.left()) > far || std::abs(ink.top()) > far
                || std::abs(step) > far)
                return false;
            const qreal left = glyph.x + std::min({ ink.left(), qreal(0), step }) - room;
            const qreal right = glyph.x + std::max({ ink.right(), qreal(0), step }) + room;
            const qreal top = std::min(line.y(), glyph.y + ink.top() - room);
            const qreal bottom = std::max(line.y() + line.height(), glyph.y + ink.bottom() + room);
            boxes.push_back(QRectF(left, top, right - left, bottom - top).toAlignedRect());
        }
        return true;
    }

    // A line's boxes, those that meet taken together.
    static void Add_Merged(std::vector<QRect>& boxes, QRegion* changed)
    {
        std::sort(boxes.begin(), boxes.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
        for (size_t i = 0; i < boxes.size();) {
            QRect box = boxes[i++];
            while (i < boxes.size() && boxes[i].left() <= box.right() + 1)
                box |= boxes[i++];
            *changed += box;
        }
    }

    // The places where the glyphs laid out now differ from those of `old`;
    // false where more than the glyphs changed.
    bool Changed_Glyphs(Paragraphs& old, QRegion* changed)
    {
        if (old.size() != paragraphs_.size())
            return false;
        std::vector<bool> lost, gained;
        std::vector<QRect> boxes;
        for (size_t i = 0; i < paragraphs_.size(); ++i) {
            if (paragraphs_[i].kept)
                continue;
            Paragraph& was = old[i];
            Paragraph& is = paragraphs_[i];
            if (was.layout->lineCount() != is.layout->lineCount())
                return false;
            for (int l = 0; l < is.layout->lineCount(); ++l) {
                const QTextLine a = was.layout->lineAt(l);
                const QTextLine b = is.layout->lineAt(l);
                if (a.y() != b.y() || a.height() != b.height() || a.ascent() != b.ascent())
                    return false;
                const Line_Glyphs& before = Glyphs_Of(was, l);
                const Line_Glyphs& after = Glyphs_Of(is, l);
                // Both in order: what one has and the other lacks. A glyph
                // in the place of another of the same index in another font
                // counts as changed on both sides.
                lost.assign(before.glyphs.size(), true);
                gained.assign(after.glyphs.size(), true);
                for (size_t m = 0, n = 0; m < before.glyphs.size() && n < after.glyphs.size();) {
                    const Glyph& x = before.glyphs[m];
                    const Glyph& y = after.glyphs[n];
                    if (x.Same_Place(y)) {
                        if (before.fonts[size_t(x.font)] == after.fonts[size_t(y.font)])
                            lost[m] = gained[n] = false;
                        ++m;
                        ++n;
                    } else if (x < y)
                        ++m;
                    else
                        ++n;
                }
                boxes.clear();
                if (!Add_Boxes(a, before, lost, boxes) || !Add_Boxes(b, after, gained, boxes))
                    return false;
                Add_Merged(boxes, changed);
            }
        }
        return true;
    }

    QSize hint_;
    QSize min_hint_;
    bool frozen_ = false;
    QString laid_text_;
    QFont laid_font_;
    int laid_width_ = -1;
    qreal height_ = 0;
    Paragraphs paragraphs_;
};

// Holds the label in the bar. A label asks its parent's layout to be done
// again at every new text, and the bar answers by repainting all of itself;
// a parent without a layout only sizes the label to itself. To the bar it
// is the label: the same size hints and policy.
class Status_Holder : public QWidget {
public:
    Status_Holder(QWidget* parent, Status_Label* label) : QWidget(parent), label_(label) {}
    QSize sizeHint() const override { return label_->sizeHint(); }
    QSize minimumSizeHint() const override { return label_->minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { label_->setGeometry(rect()); }

private:
    Status_Label* label_;
};

} // namespace

void StatusLine::Create(QMainWindow* window, const char* name, int lines)
{
    auto* bar = Window_Bar(window, name);
    bar->addWidget(Make_Label(bar, name, lines), 1);
    window->setStatusBar(bar);
}

void StatusLine::Create(Strip& strip, const char* name, int lines)
{
    strip.Add_Widget(Make_Label(strip.Widget(), name, lines));
}

QWidget* StatusLine::Make_Label(QWidget* parent, const char* name, int lines)
{
    auto* label = new Status_Label;
    auto* holder = new Status_Holder(parent, label);
    label->setParent(holder);
    label_ = label;
    label_->setObjectName(QString::fromUtf8(name));
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long text is cut at the window's edge rather than widening it.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The bar takes its height from the label when it is added, and the
    // window's fixed size from the bar: the height must not wait for a text.
    // Measured on Chinese text: its fallback font may stand taller.
    QStringList sample;
    for (int i = 0; i < lines; ++i)
        sample << QStringLiteral("正常 CRC");
    const QRect need = QFontMetrics(label_->font()).boundingRect(QRect(0, 0, 100000, 100000), 0,
                                                                 sample.join(QLatin1Char('\n')));
    label_->setFixedHeight(need.height() + label_->contentsMargins().top() + label_->contentsMargins().bottom());
    label->Freeze_Hints();
    holder->setSizePolicy(label_->sizePolicy());
    holder->setFixedHeight(label_->height());
    // The label paints its own background, the window's colour as beneath:
    // a new text then repaints the label alone, not the bar and the window
    // behind.
    label_->setAutoFillBackground(true);
    return holder;
}

void StatusLine::Set_Accessible_Name(const QString& name) { label_->setAccessibleName(name); }

QString StatusLine::Text() const { return label_->text(); }

void StatusLine::Set_Text(const QString& text)
{
    if (label_->text() != text)
        static_cast<Status_Label*>(label_)->Set_Text_Only(text);
    if (label_->accessibleDescription() != text)
        label_->setAccessibleDescription(text);
}

void Set_Line_Text(QLabel* line, const QString& text, const QString& spoken)
{
    if (line->text() != text)
        line->setText(text);
    // Qt tells the reader of the new description.
    if (line->accessibleDescription() != spoken)
        line->setAccessibleDescription(spoken);
}

} // namespace platform::toolkit
