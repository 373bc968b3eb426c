// The X11 selection of the log boxes: what the operator selects in one is
// what any other X client pastes, and a middle click pastes it back.
#include "tests/support/Desktop_Fixture.h"

#include "platform/toolkit/Log_View.h"

#include <QTest>

using platform::toolkit::Log_View;

namespace {

// Three replies, short enough that no line wraps.
const QString Hex_Lines = QStringLiteral("01 03 00 00\n01 03 04 41 20\n00 00 FA 2B\n");

Log_View* Log_Of(platform::toolkit::TextBox& box) { return qobject_cast<Log_View*>(box.Widget()); }

// Where the caret is drawn at `pos`, in viewport coordinates: the point an
// operator aims at to put it there. The caret and selection are kept.
QPoint Point_At(Log_View* log, int pos)
{
    const int caret = log->Caret(), anchor = log->Anchor();
    log->Set_Caret(pos);
    const QRect r = log->Caret_Rect();
    log->Set_Caret(anchor);
    log->Set_Caret(caret, true);
    return QPoint(r.left(), r.center().y());
}

// What another X client pastes from PRIMARY; nothing if no owner answers
// with text.
std::optional<QString> Primary_Text()
{
    x11::Selection_Reader reader;
    EXPECT_TRUE(reader.Connected()) << "no second connection to the display";
    reader.Request("PRIMARY");
    // The owner is this process: it answers only while the event loop runs.
    EXPECT_TRUE(Pump_Until([&] { return reader.Answered(); }, Limit_Ms)) << "no SelectionNotify came";
    return reader.Text();
}

} // namespace

using Selection = Desktop_Fixture;

TEST_F(Selection, MouseSelectionInTheHexLogIsPrimaryAndAMiddleClickPastesItInTheDecimalLog)
{
    form->Start();
    ASSERT_TRUE(Wait_Exposed(form.get()));
    Log_View* hex = Log_Of(form->Text1);
    Log_View* dec = Log_Of(form->Text3);
    ASSERT_NE(hex, nullptr);
    ASSERT_NE(dec, nullptr);

    // As replies reach the log.
    form->Text1.Set_Text(QString());
    form->Text1.Set_SelText(Hex_Lines);
    form->Text1.Set_SelStart(form->Text1.Length());

    // From inside the first reply to inside the second, across the break.
    const int from = 6, to = 12 + 9;
    const QString dragged = Hex_Lines.mid(from, to - from);
    ASSERT_EQ(dragged, QStringLiteral("00 00\n01 03 04 "));
    const QPoint press = Point_At(hex, from), release = Point_At(hex, to);
    const QPoint line_end = Point_At(hex, 11);
    QWidget* hex_area = hex->viewport();
    QTest::mousePress(hex_area, Qt::LeftButton, {}, press);
    QTest::mouseMove(hex_area, press + QPoint(3, 0));
    QTest::mouseMove(hex_area, line_end);
    QTest::mouseMove(hex_area, release);
    QTest::mouseRelease(hex_area, Qt::LeftButton, {}, release);
    ASSERT_EQ(hex->Selected_Text(), dragged);

    EXPECT_EQ(Primary_Text(), std::optional<QString>(dragged));

    // Inside "12345", between its 3 and 4, with the caret elsewhere before.
    form->Text3.Set_Text(QString());
    form->Text3.Set_SelText(QStringLiteral("  \n12345\n-678\n"));
    const QString before = form->Text3.Text();
    const int at = 3 + 3;
    const QPoint click = Point_At(dec, at);
    form->Text3.Set_SelStart(form->Text3.Length());
    QTest::mouseClick(dec->viewport(), Qt::MiddleButton, {}, click);

    EXPECT_EQ(form->Text3.Text(), before.left(at) + dragged + before.mid(at));
    EXPECT_EQ(form->Text3.SelStart(), at + dragged.size());
    EXPECT_FALSE(dec->Has_Selection());
    // Pasting is no selecting: the hex log keeps what PRIMARY holds.
    EXPECT_EQ(form->Text1.Text(), Hex_Lines);
    EXPECT_EQ(Primary_Text(), std::optional<QString>(dragged));
}

TEST_F(Selection, ShiftEndInTheHexLogPutsTheSelectionInPrimary)
{
    form->Start();
    ASSERT_TRUE(Activate(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), form->Text1.Widget());
    Log_View* hex = Log_Of(form->Text1);
    ASSERT_NE(hex, nullptr);

    form->Text1.Set_Text(QString());
    form->Text1.Set_SelText(Hex_Lines);
    // Inside the second reply, after "01 03".
    const int caret = 12 + 5, line_end = 12 + 14;
    ASSERT_EQ(hex->Line_Of(caret), hex->Line_Of(line_end)) << "the reply wraps";
    form->Text1.Set_SelStart(caret);

    // Through the window, as the keyboard reaches the focused box.
    QTest::keyClick(form->windowHandle(), Qt::Key_End, Qt::ShiftModifier);
    const QString to_end = Hex_Lines.mid(caret, line_end - caret);
    ASSERT_EQ(to_end, QStringLiteral(" 04 41 20"));
    ASSERT_EQ(hex->Selected_Text(), to_end);
    EXPECT_EQ(Primary_Text(), std::optional<QString>(to_end));

    // Each change of the selection is the new PRIMARY.
    QTest::keyClick(form->windowHandle(), Qt::Key_Home, Qt::ShiftModifier);
    const QString to_start = Hex_Lines.mid(12, caret - 12);
    ASSERT_EQ(hex->Selected_Text(), to_start);
    EXPECT_EQ(Primary_Text(), std::optional<QString>(to_start));
}
