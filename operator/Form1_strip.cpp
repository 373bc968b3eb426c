// The strip under the client area, beyond the design: a row of buttons (the
// device chooser, the record), the reply check line, the byte orders and the
// trend, top to bottom. Its parts only watch or choose what the next open
// opens; the designed window above them and its handlers are unchanged.
#include "operator/Device_Chooser.h"
#include "operator/Form1.h"
#include "operator/Strings.h"
#include "readings/Trend_View.h"

#include <QPushButton>
#include <QWidget>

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
            if (!intto_float_)
                return std::nullopt;
            uint8_t bytes[4] = { uint8_t(b[3]), uint8_t(b[2]), uint8_t(b[1]), uint8_t(b[0]) };
            return intto_float_(bytes);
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
