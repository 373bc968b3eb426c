// The real window under a real X server: what the window manager is given
// for titles, size, icon and focus.
#include "tests/support/Desktop_Fixture.h"
#include "operator/Strings.h"

#include "platform/toolkit/Toolkit.h"

#include <QApplication>
#include <clocale>
#include <string>

namespace {

const QString Closed_Title = QStringLiteral("当前使用端口：COM1,9600,n,8,1,closed");

// A reply whose value the window refuses (infinity).
const QByteArray Rejected_Reply = QByteArray::fromHex("0303047F8000000000");

} // namespace

using Desktop = Desktop_Fixture;

TEST_F(Desktop, WindowManagerGetsExactlyTheCaption)
{
    form->Start();
    // No event has run yet, so the status tick has not either.
    EXPECT_EQ(x11::Net_Wm_Name(form->winId()).text, QStringLiteral("v"));
    EXPECT_EQ(x11::Wm_Name(form->winId()).text, QStringLiteral("v"));

    struct Row {
        const char* what;
        std::function<void()> act;
        QString title;
    };
    const Row rows[] = {
        { "after the first tick", [] {}, Closed_Title },
        { "port opened", [&] { form->Command1_Click(); },
          QStringLiteral("当前使用端口：COM1,9600,n,8,1,opened") },
        { "another baud rate", [&] { form->bt_Click(9); },
          QStringLiteral("当前使用端口：COM1,115200,n,8,1,opened") },
        { "port closed", [&] { form->Command19_Click(); },
          QStringLiteral("当前使用端口：COM1,115200,n,8,1,closed") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.act();
        ASSERT_TRUE(Pump_Until([&] { return x11::Net_Wm_Name(form->winId()).text == row.title; }, Limit_Ms))
            << x11::Net_Wm_Name(form->winId()).text.toStdString();
        const x11::Text_Property wm_name = x11::Wm_Name(form->winId());
        EXPECT_EQ(wm_name.text, row.title) << "WM_NAME of type " << wm_name.type.toStdString();
    }
}

// Xlib writes WM_NAME in the C library's character type, which the program
// switches to UTF-8 at start; whatever locale the run came with, the
// character types that cannot hold the title must not mangle it.
TEST_F(Desktop, WmNameStaysExactUnderEveryStartingCharacterType)
{
    form->Start();
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char* name : { "C", "POSIX" }) {
        SCOPED_TRACE(name);
        ASSERT_NE(std::setlocale(LC_CTYPE, name), nullptr);
        platform::toolkit::Use_Utf8_Character_Type();
        form->setWindowTitle(QStringLiteral("-"));
        form->Timer1_Timer();
        const x11::Text_Property wm_name = x11::Wm_Name(form->winId());
        EXPECT_EQ(wm_name.text, Closed_Title) << "WM_NAME of type " << wm_name.type.toStdString();
        EXPECT_EQ(x11::Net_Wm_Name(form->winId()).text, Closed_Title);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(Desktop, BoxesShowTheirOwnTitlesExactly)
{
    form->Start();
    ASSERT_TRUE(Wait_Exposed(form.get()));
    struct Row {
        const char* what;
        std::function<void()> open;
        QString text, title;
        int buttons;
    };
    const Row rows[] = {
        { "about box", [&] { form->guanyu_Click(); },
          strings::About_Text, QStringLiteral("通讯软件"), 1 },
        { "port not open", [&] { form->bt_Click(0); },
          QStringLiteral("串口设备未打开！"), QStringLiteral("Kelmora"), 1 },
        { "rejected reading", [&] {
              form->Command1_Click();
              form->Command7_Click();
              com1->Write(Rejected_Reply);
          },
          QStringLiteral("输入浮点数据错误，请重新输入！   "), QStringLiteral("提示"), 2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto seen = Catch_Box(row.open);
        ASSERT_TRUE(seen.has_value()) << "no box appeared";
        EXPECT_EQ(seen->text, row.text);
        EXPECT_EQ(seen->buttons.size(), row.buttons);
        EXPECT_EQ(seen->net_wm_name.text, row.title);
        EXPECT_EQ(seen->wm_name.text, row.title) << "WM_NAME of type " << seen->wm_name.type.toStdString();
        EXPECT_EQ(seen->missing_glyphs, QString());
    }
}

TEST_F(Desktop, SizeIsFixedAndTheIconIsGiven)
{
    form->Start();
    ASSERT_TRUE(Wait_Exposed(form.get()));
    const auto hints = x11::Wm_Normal_Hints(form->winId());
    ASSERT_TRUE(hints.has_value()) << "no WM_NORMAL_HINTS";
    const QSize size = x11::Geometry(form->winId());
    EXPECT_EQ(size, form->size() * form->devicePixelRatio());
    EXPECT_TRUE(hints->has_min);
    EXPECT_TRUE(hints->has_max);
    EXPECT_EQ(hints->min, size);
    EXPECT_EQ(hints->max, size);

    const QList<QSize> icons = x11::Net_Wm_Icon_Sizes(form->winId());
    // The window manager gets every size, not one to scale.
    for (int side : { 16, 24, 32, 48, 64, 128, 256 })
        EXPECT_TRUE(icons.contains(QSize(side, side))) << side << " px; icon sizes: " << icons.size();
}

TEST_F(Desktop, Text1HasTheFocusWhenTheWindowBecomesActive)
{
    form->Start();
    // Start chooses the focus before the window is ever active; activation
    // alone would settle on the first control of the tab chain instead.
    EXPECT_EQ(form->focusWidget(), form->Text1.Widget());
    ASSERT_TRUE(Activate(form.get()));
    EXPECT_EQ(x11::Input_Focus(), form->winId());
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, form->Text1.Widget()) << (focus ? focus->objectName().toStdString() : "nothing");
}
