// What a screen reader is told by the log view: every move of the caret and
// every change of the selection, whatever made it; edits it may make itself;
// the lines before and after a line as drawn.
#include "platform/toolkit/Log_View.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tk = platform::toolkit;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }
std::string S(const QString& s) { return s.toStdString(); }

// What is told of caret and selection while it lives. Screen readers are
// told at the same place as these signals; the platform's bridge exists
// only under a desktop session with its bus.
struct Listening {
    QSignalSpy carets, selections;
    explicit Listening(tk::Log_View& v)
        : carets(&v, &tk::Log_View::Caret_Moved), selections(&v, &tk::Log_View::Selection_Changed) {}
    bool Caret_Told(int pos) const
    {
        for (const QList<QVariant>& args : carets)
            if (args.at(0).toInt() == pos)
                return true;
        return false;
    }
    bool Selection_Told(int from, int to) const
    {
        for (const QList<QVariant>& args : selections)
            if (args.at(0).toInt() == from && args.at(1).toInt() == to)
                return true;
        return false;
    }
};

struct Shown {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    tk::Log_View* view = nullptr;
    Shown()
    {
        window->resize(200, 240);
        view = new tk::Log_View(window.get());
        view->setGeometry(10, 10, 169, 200);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        view->setFocus();
    }
};

QPoint In_Window(QWidget* w, QPoint at) { return w->mapTo(w->window(), at); }

} // namespace

TEST(Log_View_Accessible, EveryCaretMoveAndSelectionChangeIsTold)
{
    Shown s;
    tk::Log_View& v = *s.view;
    v.Set_Text(U("03 0A FF\n12"));
    v.Set_Caret(4);
    v.Refresh_Now();
    struct Row {
        const char* what;
        std::function<void()> act;
        int caret, sel_from, sel_to;   // -1, -1: nothing selected is told
    };
    QWidget* port = v.viewport();
    const Row rows[] = {
        { "Ctrl+A", [&] { QTest::keyClick(&v, Qt::Key_A, Qt::ControlModifier); }, 11, 0, 11 },
        { "Shift+Left", [&] { v.Set_Caret(4); QTest::keyClick(&v, Qt::Key_Left, Qt::ShiftModifier); }, 3, 3, 4 },
        { "a double-click on a word", [&] {
              v.Set_Caret(0);
              QTest::mouseDClick(s.window->windowHandle(), Qt::LeftButton, {},
                                 In_Window(port, v.Position_Rect(4).center()));
          }, 5, 3, 5 },
        { "typing over the selection", [&] { QTest::keyClicks(&v, QStringLiteral("x")); }, 4, -1, -1 },
        { "Shift+End then Right", [&] {
              QTest::keyClick(&v, Qt::Key_End, Qt::ShiftModifier);
              QTest::keyClick(&v, Qt::Key_Right);
          }, 7, -1, -1 },
        { "a program's insertion", [&] { v.Insert(U("\n01")); }, 10, -1, -1 },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Listening l(v);
        const bool had = v.Has_Selection();
        r.act();
        EXPECT_EQ(v.Caret(), r.caret);
        EXPECT_TRUE(l.Caret_Told(r.caret)) << "the caret's move to " << r.caret << " is not told";
        if (r.sel_from >= 0 || had) {
            EXPECT_TRUE(l.Selection_Told(r.sel_from, r.sel_to)) << "the selection is not told";
        }
    }
}

// A screen reader's own edits go into the text as the operator's do, and
// can be undone.
TEST(Log_View_Accessible, ScreenReadersCanEditTheText)
{
    Shown s;
    tk::Log_View& v = *s.view;
    v.Set_Text(U("03 0A FF"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&v);
    ASSERT_NE(a, nullptr);
    QAccessibleEditableTextInterface* edit = a->editableTextInterface();
    ASSERT_NE(edit, nullptr);
    edit->insertText(2, U(" 01"));
    EXPECT_EQ(S(v.Text()), "03 01 0A FF");
    edit->deleteText(0, 3);
    EXPECT_EQ(S(v.Text()), "01 0A FF");
    edit->replaceText(3, 5, U("流量"));
    EXPECT_EQ(S(v.Text()), "01 流量 FF");
    edit->replaceText(-4, 99, U("a\r\nb"));
    EXPECT_EQ(S(v.Text()), "a\nb");
    v.Undo();
    EXPECT_EQ(S(v.Text()), "01 流量 FF");
}

// Before and after a line are the lines drawn above and below it.
TEST(Log_View_Accessible, LinesBeforeAndAfterAreTheLinesAsDrawn)
{
    Shown s;
    tk::Log_View& v = *s.view;
    v.Set_Text(U("03 0A FF 01 03 04 41 20 00 00 FA 2B 01 03 00 00 00 02 C4 0B\n12"));
    v.Refresh_Now();
    ASSERT_GE(v.Line_Count(), 3);
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(&v)->textInterface();
    const int second = v.Line_Start(1), third = v.Line_Start(2);
    int from = -1, to = -1;
    const QString at = t->textAtOffset(second + 1, QAccessible::LineBoundary, &from, &to);
    EXPECT_EQ(from, second);
    EXPECT_EQ(S(at), S(v.Text().mid(second, third - second).trimmed()));
    t->textBeforeOffset(second + 1, QAccessible::LineBoundary, &from, &to);
    EXPECT_EQ(from, 0);
    t->textAfterOffset(second + 1, QAccessible::LineBoundary, &from, &to);
    EXPECT_EQ(from, third);
    const QString last = t->textAfterOffset(v.Line_Start(v.Line_Count() - 2), QAccessible::LineBoundary, &from, &to);
    EXPECT_EQ(S(last), "12");
}
