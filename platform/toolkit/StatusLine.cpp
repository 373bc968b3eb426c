#include "toolkit/StatusLine.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QStringList>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace platform::toolkit {

namespace {

// The bar's layout asks its label for a size after every new text, and a
// label answers by laying the text out again. Its width is ignored and its
// height fixed, so the answer taken once at creation stays right.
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

private:
    QSize hint_;
    QSize min_hint_;
    bool frozen_ = false;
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
    auto* bar = new QStatusBar(window);
    bar->setObjectName(QString::fromUtf8(name) + QStringLiteral("_bar"));
    // The window is fixed in size: a grip would promise otherwise.
    bar->setSizeGripEnabled(false);
    auto* label = new Status_Label;
    auto* holder = new Status_Holder(bar, label);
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
    // Each paints its own background, the window's colour as beneath: a new
    // text then repaints the label alone, not the bar and the window behind.
    bar->setAutoFillBackground(true);
    label_->setAutoFillBackground(true);
    bar->addWidget(holder, 1);
    window->setStatusBar(bar);
}

QString StatusLine::Text() const { return label_->text(); }

void StatusLine::Set_Text(const QString& text)
{
    if (label_->text() == text)
        return;
    label_->setText(text);
    // A selectable label keeps its text in a document that is laid out when
    // first painted, and the layout asks for a second paint. Laid out now,
    // the one paint the new text needs draws it.
    (void)label_->QLabel::heightForWidth(label_->width());
}

} // namespace platform::toolkit
