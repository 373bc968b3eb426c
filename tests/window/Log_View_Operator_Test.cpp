// What the operator meets in the log view beyond the reference table: a
// composition drawn in place, the history behind the context menu, a text
// without break points that keeps the window answering, memory given back.
#include "tests/support/Form_Fixture.h"
#include "tools/harness/Pump.h"
#include "platform/toolkit/Log_View.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTextCharFormat>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tk = platform::toolkit;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
std::string S(const QString& s) { return s.toStdString(); }

struct Shown {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    tk::Log_View* view = nullptr;

    explicit Shown(QSize size = { 169, 200 })
    {
        window->resize(size.width() + 20, size.height() + 20);
        view = new tk::Log_View(window.get());
        QFont f;
        f.setStyleStrategy(QFont::PreferNoShaping);
        view->setFont(f);
        view->setGeometry(QRect(QPoint(10, 10), size));
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

// The caret, which blinks, is left out: the view does not have the focus.
QImage Screen(tk::Log_View& v)
{
    v.clearFocus();
    EXPECT_FALSE(v.hasFocus());
    v.Refresh_Now();
    return v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRect Input_Caret(tk::Log_View& v)
{
    QInputMethodQueryEvent q(Qt::ImCursorRectangle);
    QApplication::sendEvent(&v, &q);
    return q.value(Qt::ImCursorRectangle).toRect();
}

QMenu* Menu(tk::Log_View& v, std::unique_ptr<QMenu>& keep)
{
    keep.reset(v.Create_Context_Menu());
    return keep.get();
}
QAction* Item(QMenu* menu, const char* name)
{
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

} // namespace

// A composition is drawn where it will be committed, in the formats the
// input method gives, and the input method is told where its caret is;
// the text itself is unchanged until the commit.
TEST(Log_View_Operator, CompositionIsDrawnInPlaceUntilCommitted)
{
    Shown s;
    tk::Log_View& v = *s.view;
    v.Set_Text(U("ab cd\nef"));
    v.Set_Caret(3);
    const QImage before = Screen(v);
    const QRect caret_before = Input_Caret(v);

    // Plain text colour: drawn as the committed text would be.
    QTextCharFormat plain;
    plain.setForeground(v.palette().text());
    QInputMethodEvent compose(U("liu"), { { QInputMethodEvent::TextFormat, 0, 3, plain },
                                          { QInputMethodEvent::Cursor, 2, 0, QVariant() } });
    QApplication::sendEvent(&v, &compose);
    EXPECT_EQ(S(v.Text()), "ab cd\nef");
    EXPECT_EQ(v.Caret(), 3);
    const QImage composing = Screen(v);
    EXPECT_NE(composing, before);
    const QFontMetricsF fm(v.font());
    EXPECT_NEAR(Input_Caret(v).left() - caret_before.left(), fm.horizontalAdvance(U("li")), 1.5);

    tk::Log_View committed_view(s.window.get());
    committed_view.setFont(v.font());
    committed_view.setGeometry(v.geometry());
    committed_view.Set_Text(U("ab liucd\nef"));
    committed_view.Set_Caret(3);
    committed_view.show();
    EXPECT_EQ(Screen(committed_view), composing);

    // The composition ends: the text is committed, nothing else drawn.
    QInputMethodEvent commit;
    commit.setCommitString(U("流"));
    QApplication::sendEvent(&v, &commit);
    EXPECT_EQ(S(v.Text()), "ab 流cd\nef");
    EXPECT_EQ(v.Caret(), 4);
    committed_view.Set_Text(U("ab 流cd\nef"));
    committed_view.Set_Caret(4);
    EXPECT_EQ(Screen(committed_view), Screen(v));

    // Every question an input method asks is answered.
    v.Set_Caret(5);
    QInputMethodQueryEvent q(Qt::ImAbsolutePosition | Qt::ImTextBeforeCursor | Qt::ImTextAfterCursor | Qt::ImReadOnly
                             | Qt::ImAnchorRectangle);
    QApplication::sendEvent(&v, &q);
    EXPECT_EQ(q.value(Qt::ImAbsolutePosition).toInt(), 5);
    EXPECT_EQ(S(q.value(Qt::ImTextBeforeCursor).toString()), "ab 流c");
    EXPECT_EQ(S(q.value(Qt::ImTextAfterCursor).toString()), "d");
    EXPECT_FALSE(q.value(Qt::ImReadOnly).toBool());
    EXPECT_TRUE(q.value(Qt::ImAnchorRectangle).toRect().isValid());
}

// The menu's Undo and Redo follow the operator's history; an edit by the
// program ends it.
TEST(Log_View_Operator, UndoAndRedoInTheMenuFollowTheHistory)
{
    Shown s;
    tk::Log_View& v = *s.view;
    v.setFocus();
    v.Set_Text(U("03 0A"));
    v.Set_Caret(5);
    std::unique_ptr<QMenu> keep;
    EXPECT_FALSE(Item(Menu(v, keep), "edit-undo")->isEnabled());
    QTest::keyClicks(&v, QStringLiteral(" FF"));
    EXPECT_TRUE(Item(Menu(v, keep), "edit-undo")->isEnabled());
    EXPECT_FALSE(Item(Menu(v, keep), "edit-redo")->isEnabled());
    Item(Menu(v, keep), "edit-undo")->trigger();
    EXPECT_EQ(S(v.Text()), "03 0A");
    EXPECT_TRUE(Item(Menu(v, keep), "edit-redo")->isEnabled());
    Item(Menu(v, keep), "edit-redo")->trigger();
    EXPECT_EQ(S(v.Text()), "03 0A FF");

    // A reply logged by the program: nothing of the operator's is undone
    // into a text that has moved on.
    QTest::keyClick(&v, Qt::Key_Backspace);
    v.Insert(QStringLiteral("\n01 03"));
    EXPECT_FALSE(v.Can_Undo());
    EXPECT_FALSE(Item(Menu(v, keep), "edit-undo")->isEnabled());
    QTest::keyClick(&v, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(S(v.Text()), "03 0A F\n01 03");
}

// A long paragraph is laid out a stretch at a time; its lines are those of
// the whole paragraph laid out at once, wherever a stretch ends: in a
// word, in a word longer than a line, between a surrogate pair's halves.
TEST(Log_View_Operator, LongParagraphsWrapAsWhenLaidOutWhole)
{
    Shown s;
    tk::Log_View& v = *s.view;
    std::mt19937 random(7);
    auto words = [&](int n, int longest) {
        QString t;
        while (t.size() < n) {
            const int len = std::uniform_int_distribution<int>(1, longest)(random);
            for (int i = 0; i < len; ++i)
                t += QChar(char16_t(u'a' + random() % 26));
            t += QLatin1Char(' ');
        }
        return t;
    };
    struct Row {
        const char* what;
        QString text;
    };
    const Row rows[] = {
        { "one letter", QString(5000, QLatin1Char('A')) },
        { "short words", words(5000, 8) },
        { "words up to two lines long", words(5000, 60) },
        { "ideographs and a wide letter", QString(U("流量𠮷A")).repeated(1200) },
        { "digits then words", QString(1500, QLatin1Char('7')) + words(3000, 12) },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        v.Set_Text(r.text + U("\nnext"));
        QTextLayout whole(r.text, v.font(), v.viewport());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        whole.setTextOption(option);
        whole.beginLayout();
        std::vector<int> starts;
        for (QTextLine l = whole.createLine(); l.isValid(); l = whole.createLine()) {
            l.setLineWidth(v.viewport()->width() - 8);   // a text document's margins
            starts.push_back(l.textStart());
        }
        whole.endLayout();
        ASSERT_EQ(v.Line_Count(), int(starts.size()) + 1);
        for (std::size_t i = 0; i < starts.size(); ++i)
            ASSERT_EQ(v.Line_Start(int(i)), starts[i]) << "line " << i;
        EXPECT_EQ(v.Line_Start(int(starts.size())), r.text.size() + 1);
    }
}

namespace {
void Send_Drop(QWidget* port, QPoint at, const QString& text)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &drop);
    EXPECT_TRUE(drop.isAccepted());
}
} // namespace

// Text from another program is dropped where the mouse lets it go, the
// caret after it; a press on the selection that does not drag is a click. (A
// drag within the box needs a display: tests/desktop.)
TEST(Log_View_Operator, TextIsDraggedAndDropped)
{
    Shown s;
    tk::Log_View& v = *s.view;
    QWidget* port = v.viewport();
    v.Set_Text(U("03 0A FF\n12"));
    v.Refresh_Now();
    Send_Drop(port, v.Position_Rect(3).center(), U("x\r\ny"));
    EXPECT_EQ(S(v.Text()), "03 x\ny0A FF\n12");
    EXPECT_EQ(v.Caret(), 6);
    EXPECT_FALSE(v.Has_Selection());
    QTest::keyClick(&v, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(S(v.Text()), "03 0A FF\n12");

    // A press inside the selection and a release without moving.
    v.Set_Caret(3);
    v.Set_Caret(8, true);
    v.Refresh_Now();
    QWindow* w = s.window->windowHandle();
    const QPoint inside = port->mapTo(s.window.get(), v.Position_Rect(5).center());
    QTest::mouseClick(w, Qt::LeftButton, {}, inside);
    EXPECT_FALSE(v.Has_Selection());
    EXPECT_EQ(v.Caret(), 5);
}

// In the window, Tab, Shift+Tab and Ctrl+Tab go from either log to its
// neighbours in the designed tab order, as from every control.
using Log_View_In_The_Window = Form_Fixture;

TEST_F(Log_View_In_The_Window, TabLeavesBothLogsAlongTheTabOrder)
{
    struct Row {
        tk::TextBox* from;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* to;
    };
    const Row rows[] = {
        { &form->Text1, Qt::Key_Tab, Qt::NoModifier, "Command19" },
        { &form->Text1, Qt::Key_Tab, Qt::ControlModifier, "Command19" },
        { &form->Text3, Qt::Key_Tab, Qt::NoModifier, "Text5" },
        // The interval before it is disabled until 自动发送 is ticked.
        { &form->Text3, Qt::Key_Backtab, Qt::ShiftModifier, "Command9" },
        { &form->Text3, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, "Command9" },
    };
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.from->Widget()->objectName().toStdString()) + " to " + r.to);
        QWidget* log = r.from->Widget();
        log->setFocus();
        ASSERT_TRUE(Pump_Until([&] { return QApplication::focusWidget() == log; }, Limit_Ms));
        const QString before = qobject_cast<tk::Log_View*>(log)->Text();
        QTest::keyClick(log, r.key, r.mods);
        EXPECT_TRUE(Pump_Until(
            [&] {
                return QApplication::focusWidget()
                    && QApplication::focusWidget()->objectName() == QString::fromUtf8(r.to);
            },
            Limit_Ms))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        EXPECT_EQ(S(qobject_cast<tk::Log_View*>(log)->Text()), S(before));
    }
}
