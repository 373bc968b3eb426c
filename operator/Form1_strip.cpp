// The strip under the client area, beyond the design: a row of buttons (the
// device chooser, the record), the reply check line, the byte orders and the
// trend, top to bottom. Its parts only watch or choose what the next open
// opens; the designed window above them and its handlers are unchanged.
#include "operator/Device_Chooser.h"
#include "operator/Form1.h"
#include "operator/Strings.h"
#include "readings/Trend_View.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QWidget>

#include <algorithm>

namespace {

// What a desktop's frame adds above the window; the work area leaves it out.
constexpr int Title_Bar_Px = 37;
// A trend lower than this shows no curve worth the name.
constexpr int Trend_Min_Px = 60;
// Beside the designed area, narrower than this the strip's row of buttons
// and its lines no longer show.
constexpr int Beside_Min_Px = 360;

} // namespace

void Form1::Design_Strip()
{
    strip.Create(this, "strip", strings::Strip_Buttons);
    Design_Check_Line();
    Design_Readings();
    Design_Device_Button();
    Design_Find_Button();
}

void Form1::Design_Readings()
{
    // Each reply's readings through the window's own library, once bound,
    // in the order Decode_Value hands it the bytes.
    readings::Boxes boxes {
        [this] { return Text14.Enabled(); },
        [this](const char* b) -> std::optional<float> {
            const uint8_t bytes[4] = { uint8_t(b[3]), uint8_t(b[2]), uint8_t(b[1]), uint8_t(b[0]) };
            return InttoFloat_Checked(bytes);
        },
    };
    readings = std::make_unique<readings::Readings>(*check_line, MSComm1, std::move(boxes));
    QPushButton* record = readings->Create_Record_Button(strip);
    readings->Create_Views(strip);
    // After the designed tab order: the record button, then the trend.
    QWidget::setTabOrder(Text15.Widget(), record);
    QWidget::setTabOrder(record, readings->Trend_Widget());
}

void Form1::Design_Device_Button()
{
    // The first button of the row, and first after the designed controls.
    strip.Insert_Button(0, device_button, "device_button", strings::Device_Button,
                        strings::Device_Button_Description);
    QWidget::setTabOrder(Text15.Widget(), device_button.Widget());
    device_button.Click = [this] { device_button_Click(); };
}

void Form1::device_button_Click()
{
    if (device_chooser) {
        device_chooser->Dialog()->raise();
        device_chooser->Dialog()->activateWindow();
        return;
    }
    // Window-modal without a nested event loop: polling and the check line
    // go on while the operator chooses.
    device_chooser = new Device_Chooser(this);
    device_chooser->Dialog()->open();
}

void Form1::Fit_To_Screen()
{
    // Without a desktop (the offscreen platform) the screen is nominal: the
    // window stays as designed.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QScreen* screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QWidget* client = centralWidget();
    QWidget* trend = readings ? readings->Trend_Widget() : nullptr;
    if (!screen || !client || !trend || !statusBar())
        return;
    const QRect work = screen->availableGeometry();
    platform::toolkit::Fit_Sizes s;
    s.room = QSize(work.width(), work.height() - Title_Bar_Px);
    s.window = sizeHint();
    s.strip_height = statusBar()->sizeHint().height();
    s.client_height = client->height();
    s.trend_height = trend->height();
    s.trend_min = Trend_Min_Px;
    s.beside_min_width = Beside_Min_Px;
    const platform::toolkit::Strip_Fit fit = platform::toolkit::Fit_Strip(s);
    if (fit.trend_height != s.trend_height) {
        trend->setFixedHeight(fit.trend_height);
        strip.Refit();
    }
    if (fit.beside)
        strip.Place_Beside(client, fit.beside_width);
    adjustSize();
    // Where the designed position would put part of it off the work area,
    // as near to it as the area allows.
    const QSize size = sizeHint();
    const int x = std::max(work.left(), std::min(pos().x(), work.right() + 1 - size.width()));
    const int y = std::max(work.top(), std::min(pos().y(), work.bottom() + 1 - size.height() - Title_Bar_Px));
    move(x, y);
}
