// The hex log under a real X server: what the operator drags and types
// there, through the server's own events.
#include "tests/support/Desktop_Fixture.h"

#include "platform/toolkit/Log_View.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using platform::toolkit::Log_View;

using Log_Desktop = Desktop_Fixture;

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
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                               typed });
    // The keys arrive while this process's event loop runs.
    ASSERT_TRUE(Pump_Until([&] { return xdotool.state() == QProcess::NotRunning; }, Limit_Ms));
    EXPECT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    ASSERT_TRUE(Pump_Until([&] { return hex->Text().endsWith(QLatin1Char('x')); }, Limit_Ms))
        << hex->Text().toStdString();
    EXPECT_EQ(hex->Text(), typed);
}
