// The hex log under a real X server: the selection dragged with the mouse
// to another place in the box moves there, as in any text box.
#include "Desktop_Fixture.h"

#include "toolkit/Log_View.h"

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
    EXPECT_EQ(hex->Selected_Text(), QStringLiteral("0A"));
}
