// A reading on a real X server: the pixels the server holds for the window
// after a new reading are those a full repaint of the window gives, whether
// the box is painted by itself or with more of the window due at once.
#include "tests/support/Desktop_Fixture.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScreen>

namespace {

using Desktop_Line_Box = Desktop_Fixture;

QImage On_Server(QWidget* window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
}

struct Paints : QObject {
    int count = 0;
    QRegion painted;
    void Reset()
    {
        count = 0;
        painted = {};
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++count;
            painted |= static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
};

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
    Paints box, behind;
    text13->installEventFilter(&box);
    client->installEventFilter(&behind);
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.before();
        Pump_For(50);
        for (int reading = 0; reading < 2; ++reading) {
            const QString text = QString::number(12.5 + ++n);
            box.Reset();
            behind.Reset();
            bool done = false;
            QMetaObject::invokeMethod(form.get(), [&] {
                s.with();
                form->Text13.Set_Text(text);
                done = true;
            }, Qt::QueuedConnection);
            ASSERT_TRUE(Pump_Until([&] { return done && box.count > 0; }, Limit_Ms));
            Pump_For(20);
            // The second reading finds the box's panel known.
            if (s.alone && reading == 1) {
                EXPECT_FALSE(behind.painted.intersects(text13->geometry()));
            }
            const QImage shown = On_Server(form.get());
            ASSERT_FALSE(shown.isNull());
            box.painted = {};
            form->repaint();
            EXPECT_TRUE(box.painted.contains(text13->rect()));
            EXPECT_EQ(shown, On_Server(form.get()));
        }
    }
    QApplication::setCursorFlashTime(flash);
}

} // namespace
