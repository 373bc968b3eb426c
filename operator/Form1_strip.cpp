// The strip under the client area, beyond the design: a row of buttons, the
// reply check line, the byte orders and the trend, top to bottom. Its parts
// only watch; the designed window above them is unchanged.
#include "Form1.h"
#include "readings/Trend_View.h"

#include <QPushButton>
#include <QWidget>

void Form1::Design_Strip()
{
    strip.Create(this, "strip");
    Design_Check_Line();
    Design_Readings();
}

void Form1::Design_Readings()
{
    // The boxes are read after the receive handler has shown its reading.
    readings::Boxes boxes {
        [this] { return Text13.Text(); },
        [this] { return Text14.Text(); },
        [this] { return Text15.Text(); },
        [this] { return Text14.Enabled(); },
    };
    readings = std::make_unique<readings::Readings>(*check_line, MSComm1, std::move(boxes));
    QPushButton* record = readings->Create_Record_Button(strip);
    readings->Create_Views(strip);
    // After the designed tab order: the record button, then the trend.
    QWidget::setTabOrder(Text15.Widget(), record);
    QWidget::setTabOrder(record, readings->Trend_Widget());
}
