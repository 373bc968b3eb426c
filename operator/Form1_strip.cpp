// The row of buttons under the client area, above the check line: commands
// beyond the designed window, which leave its handlers as they are.
#include "operator/Device_Chooser.h"
#include "operator/Form1.h"
#include "operator/Strings.h"

#include <QPushButton>

void Form1::Design_Strip_Buttons()
{
    strip_buttons.Create(this, "strip_buttons", strings::Strip_Buttons);
    strip_buttons.Add(device_button, "device_button", strings::Device_Button, strings::Device_Button_Description);
    // After the designed controls in the tab chain.
    QWidget::setTabOrder(Text15.Widget(), device_button.Widget());
    device_button.Click = [this] { device_button_Click(); };
}

void Form1::device_button_Click()
{
    if (device_chooser) {
        device_chooser->raise();
        device_chooser->activateWindow();
        return;
    }
    // Window-modal without a nested event loop: polling and the check line
    // go on while the operator chooses.
    device_chooser = new Device_Chooser(this);
    device_chooser->setAttribute(Qt::WA_DeleteOnClose);
    device_chooser->open();
}
