#include "toolkit/StatusLine.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QStringList>

namespace platform::toolkit {

void StatusLine::Create(QMainWindow* window, const char* name, int lines)
{
    auto* bar = new QStatusBar(window);
    bar->setObjectName(QString::fromUtf8(name) + QStringLiteral("_bar"));
    // The window is fixed in size: a grip would promise otherwise.
    bar->setSizeGripEnabled(false);
    label_ = new QLabel(bar);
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
    bar->addWidget(label_, 1);
    window->setStatusBar(bar);
}

QString StatusLine::Text() const { return label_->text(); }

void StatusLine::Set_Text(const QString& text)
{
    if (label_->text() != text)
        label_->setText(text);
}

} // namespace platform::toolkit
