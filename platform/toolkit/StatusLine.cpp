#include "platform/toolkit/StatusLine.h"
#include "platform/toolkit/Strip.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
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
// filled and laid out when the operator reaches for the text.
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

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!isEnabled() || hasSelectedText() || hasFocus() || text().isEmpty() || textFormat() != Qt::PlainText
            || alignment() != (Qt::AlignLeft | Qt::AlignVCenter) || wordWrap() || frameWidth() != 0 || margin() != 0
            || indent() > 0 || layoutDirection() != Qt::LeftToRight || text().isRightToLeft()) {
            QLabel::paintEvent(e);
            return;
        }
        const QRect r = contentsRect();
        if (laid_text_ != text() || laid_font_ != font() || laid_width_ != r.width())
            Lay_Out(r.width());
        QPainter p(this);
        QStyleOption opt;
        opt.initFrom(this);
        p.setPen(opt.palette.color(foregroundRole()));
        // Centred as the label centres its document, on a whole pixel.
        const qreal top = std::floor(r.y() + std::max((r.height() - height_) / 2, qreal(0)));
        p.translate(r.x(), top);
        p.setClipRect(QRect(0, 0, r.width(), r.height()));
        for (const auto& paragraph : paragraphs_)
            paragraph->draw(&p, QPointF(0, 0));
    }

private:
    void Lay_Out(int width)
    {
        laid_text_ = text();
        laid_font_ = font();
        laid_width_ = width;
        paragraphs_.clear();
        QTextOption option;
        option.setAlignment(Qt::AlignLeft);
        option.setWrapMode(QTextOption::ManualWrap);
        qreal y = 0;
        for (const QString& paragraph : laid_text_.split(QLatin1Char('\n'))) {
            auto layout = std::make_unique<QTextLayout>(paragraph, laid_font_, this);
            layout->setTextOption(option);
            layout->beginLayout();
            for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
                line.setLineWidth(width);
                line.setLeadingIncluded(true);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            layout->endLayout();
            paragraphs_.push_back(std::move(layout));
        }
        height_ = y;
    }

    QSize hint_;
    QSize min_hint_;
    bool frozen_ = false;
    QString laid_text_;
    QFont laid_font_;
    int laid_width_ = -1;
    qreal height_ = 0;
    std::vector<std::unique_ptr<QTextLayout>> paragraphs_;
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

void StatusLine::Set_Text(const QString& text) { Set_Line_Text(label_, text); }

void Set_Line_Text(QLabel* line, const QString& text, const QString& spoken)
{
    if (line->text() != text)
        line->setText(text);
    // Qt tells the reader of the new description.
    if (line->accessibleDescription() != spoken)
        line->setAccessibleDescription(spoken);
}

} // namespace platform::toolkit
