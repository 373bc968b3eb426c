// The hex log under a real X server: what the operator drags and types
// there, through the server's own events.
#include "tests/support/Desktop_Fixture.h"

#include "platform/toolkit/Log_View.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

using platform::toolkit::Log_View;

using Log_Desktop = Desktop_Fixture;

namespace {

// Puts each character's keysym on a keycode of its own that holds nothing
// yet, for as long as it lives. xdotool otherwise maps a character missing
// from the keymap onto a spare key just before pressing it and takes it off
// just after: a client that reads the keymap a moment late (a busy machine)
// finds the key already empty and the character is lost.
class Keys_For {
public:
    explicit Keys_For(const QString& text)
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return;
        int min = 0, max = 0;
        XDisplayKeycodes(display_, &min, &max);
        int per = 0;
        KeySym* map = XGetKeyboardMapping(display_, KeyCode(min), max - min + 1, &per);
        std::vector<KeySym> wanted;
        for (const char32_t c : text.toUcs4()) {
            const KeySym sym = c < 0x100 ? KeySym(c) : KeySym(0x01000000 + c);
            bool present = false;
            for (int i = 0; i < (max - min + 1) * per && !present; ++i)
                present = map[i] == sym;
            for (KeySym w : wanted)
                present = present || w == sym;
            if (!present)
                wanted.push_back(sym);
        }
        for (int code = max; code >= min && !wanted.empty(); --code) {
            const KeySym* row = map + (code - min) * per;
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty = empty && row[i] == NoSymbol;
            if (!empty)
                continue;
            KeySym sym = wanted.back();
            wanted.pop_back();
            XChangeKeyboardMapping(display_, code, 1, &sym, 1);
            used_.push_back(code);
        }
        XFree(map);
        complete_ = wanted.empty();
        XSync(display_, False);
    }
    ~Keys_For()
    {
        if (!display_)
            return;
        for (int code : used_) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(display_, code, 1, &none, 1);
        }
        XCloseDisplay(display_);
    }
    bool Complete() const { return display_ && complete_; }

private:
    Display* display_ = nullptr;
    std::vector<int> used_;
    bool complete_ = false;
};

bool Type(const QString& text)
{
    QProcess xdotool;
    // xdotool reads its text by the locale: in C it would take UTF-8 for
    // bytes of another character set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xdotool.setProcessEnvironment(env);
    xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                               text });
    // The keys arrive while this process's event loop runs.
    return Pump_Until([&] { return xdotool.state() == QProcess::NotRunning; }, Limit_Ms)
        && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

} // namespace

TEST_F(Log_Desktop, SelectionDraggedWithinTheBoxMovesThere)
{
    form->Start();
    ASSERT_TRUE(Activate(form.get()));
    auto* hex = qobject_cast<Log_View*>(form->Text1.Widget());
    ASSERT_NE(hex, nullptr);
    const QString text = QStringLiteral("03 0A FF\n12");
    hex->Set_Text(text);
    hex->Set_Caret(3);
    hex->Set_Caret(5, true);
    hex->Refresh_Now();
    QWidget* port = hex->viewport();
    QWindow* w = form->windowHandle();
    const QPoint from = port->mapTo(form.get(), hex->Position_Rect(4).center());
    const QPoint to = port->mapTo(form.get(), hex->Position_Rect(hex->Length()).center() + QPoint(3, 0));
    // The drag runs a loop of its own until the button is let go.
    QTimer::singleShot(100, [&] {
        QTest::mouseMove(w, to);
        QTimer::singleShot(100, [&] { QTest::mouseRelease(w, Qt::LeftButton, {}, to); });
    });
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, from + QPoint(QApplication::startDragDistance() + 2, 0));
    ASSERT_TRUE(Pump_Until([&] { return hex->Text() != text; }, Limit_Ms));
    EXPECT_EQ(hex->Text(), QStringLiteral("03  FF\n120A"));
    EXPECT_EQ(hex->Caret(), hex->Length());
    // The move is one step to undo.
    hex->Undo();
    EXPECT_EQ(hex->Text(), text);
}

// Characters typed through the X server, as xdotool types them, all reach
// the log: beyond the Basic Multilingual Plane, format and private-use
// characters too.
TEST_F(Log_Desktop, EveryTypedCharacterIsKept)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    form->Start();
    ASSERT_TRUE(Activate(form.get()));
    auto* hex = qobject_cast<Log_View*>(form->Text1.Widget());
    ASSERT_NE(hex, nullptr);
    ASSERT_EQ(QApplication::focusWidget(), hex);
    hex->Set_Text(QString());
    const QString typed = QString::fromUtf8("ab 中文 😀 𠮷 é\u200F\u200D\uE000x");
    const Keys_For keys(typed);
    ASSERT_TRUE(keys.Complete()) << "no free keycodes for the characters";
    // The window has the new keymap once a key of it types its character.
    const QString last = typed.right(2).left(1);
    ASSERT_TRUE(Pump_Until([&] { return Type(last) && Pump_Until([&] { return hex->Text().contains(last); }, 200); },
                           Limit_Ms)) << hex->Text().toStdString();
    hex->Set_Text(QString());
    ASSERT_TRUE(Type(typed));
    ASSERT_TRUE(Pump_Until([&] { return hex->Text().endsWith(QLatin1Char('x')); }, Limit_Ms))
        << hex->Text().toStdString();
    EXPECT_EQ(hex->Text(), typed);
}
