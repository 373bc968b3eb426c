// A reading on a real X server: the pixels the server holds for the window
// after a new reading are those a full repaint of the window gives, whether
// the box is painted by itself or with more of the window due at once.
#include "tests/support/Desktop_Fixture.h"
#include "tests/support/Paint_Watch.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScreen>

namespace {

using Desktop_Line_Box = Desktop_Fixture;

} // namespace

TEST_F(Desktop_Line_Box, ReadingsOnTheServerAreWhatAFullRepaintShows)
{
    form->Start();
    ASSERT_TRUE(Activate(form.get()));
    auto* text13 = static_cast<QLineEdit*>(form->Text13.Widget());
    QWidget* client = text13->parentWidget();
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    struct Step {
        const char* name;
        std::function<void()> before, with;
        bool alone;
    };
    const auto none = [] {};
    const Step steps[] = {
        { "a reading", none, none, true },
        { "the window repainted whole in the handler", none, [&] { form->update(); }, false },
        { "the box repainted whole in the handler", none, [&] { text13->update(); }, false },
        { "focused", [&] { text13->setFocus(); }, none, true },
        { "centred", [&] { form->Text13.Set_Centred(); }, none, true },
    };
    Paint_Watch box, behind;
    text13->installEventFilter(&box);
    client->installEventFilter(&behind);
    // Nothing else of the window is due: a busy machine can still be
    // bringing the window up, and what is due is painted first, behind the
    // box too. Settled once a tenth of a second passes with no paint.
    const auto settle = [&] {
        for (int i = 0; i < Limit_Ms / 100; ++i) {
            behind.Reset();
            Pump_For(100);
            if (behind.paints == 0)
                return true;
        }
        return false;
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.before();
        for (int reading = 0; reading < 2; ++reading) {
            ASSERT_TRUE(settle());
            const QString text = QString::number(12.5 + ++n);
            box.Reset();
            behind.Reset();
            bool done = false;
            QMetaObject::invokeMethod(form.get(), [&] {
                s.with();
                form->Text13.Set_Text(text);
                done = true;
            }, Qt::QueuedConnection);
            ASSERT_TRUE(Pump_Until([&] { return done && box.paints > 0; }, Limit_Ms));
            Pump_For(20);
            // The second reading finds the box's panel known.
            if (s.alone && reading == 1) {
                EXPECT_FALSE(behind.painted.intersects(text13->geometry()));
            }
            const QImage shown = On_Screen(form.get());
            ASSERT_FALSE(shown.isNull());
            box.painted = {};
            form->repaint();
            EXPECT_TRUE(box.Covers(text13->rect()));
            EXPECT_EQ(shown, On_Screen(form.get()));
        }
    }
    QApplication::setCursorFlashTime(flash);
}
