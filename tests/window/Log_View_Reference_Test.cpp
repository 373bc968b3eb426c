// The log view beside Qt's own plain text box set up alike (geometry, font,
// wrap, scroll bar): one table of scripted operator actions, run on both,
// must leave the same text, caret and selection, and a screen reader must
// be told the same lines. Where the log view is meant to differ, the cases
// are in docs/log-view-differences.md and in Log_View_Test.cpp.
#include "tests/support/Named_Row.h"
#include "tools/harness/Pump.h"
#include "platform/toolkit/Log_View.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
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

QFont Log_Font()
{
    QFont f;
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// One box under test: ours or the reference, seen through the same calls.
struct Box {
    QAbstractScrollArea* widget;
    std::function<void(const QString&)> set_text;
    std::function<void(int, int)> select;
    std::function<QString()> text;
    std::function<int()> caret;
    std::function<int()> anchor;
    std::function<QRect(int)> rect;   // where the caret is drawn at a position
    QWidget* Port() const { return widget->viewport(); }
};

// Both boxes in one active window, side by side, alike in all that shapes
// their lines.
struct Pair {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    tk::Log_View* own = nullptr;
    QPlainTextEdit* ref = nullptr;
    Box boxes[2];

    explicit Pair(QSize size = { 169, 200 })
    {
        window->resize(2 * size.width() + 30, size.height() + 20);
        own = new tk::Log_View(window.get());
        ref = new QPlainTextEdit(window.get());
        own->setFont(Log_Font());
        ref->setFont(Log_Font());
        own->setGeometry(QRect(QPoint(10, 10), size));
        ref->setGeometry(QRect(QPoint(20 + size.width(), 10), size));
        ref->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        ref->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        ref->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        ref->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));

        boxes[0] = { own, [this](const QString& t) { own->Set_Text(t); },
                     [this](int a, int c) { own->Set_Caret(a); own->Set_Caret(c, true); },
                     [this] { return own->Text(); }, [this] { return own->Caret(); },
                     [this] { return own->Anchor(); },
                     [this](int pos) {
                         own->Refresh_Now();
                         return own->Position_Rect(pos);
                     } };
        boxes[1] = { ref, [this](const QString& t) { ref->setPlainText(t); },
                     [this](int a, int c) {
                         QTextCursor cur = ref->textCursor();
                         cur.setPosition(a);
                         cur.setPosition(c, QTextCursor::KeepAnchor);
                         ref->setTextCursor(cur);
                     },
                     [this] { return ref->toPlainText(); }, [this] { return ref->textCursor().position(); },
                     [this] { return ref->textCursor().anchor(); },
                     [this](int pos) {
                         QTextCursor cur(ref->document());
                         cur.setPosition(pos);
                         return ref->cursorRect(cur);
                     } };
    }
};

// What the operator does to a box.
using Action = std::function<void(Box& box)>;
// A point of a box's viewport, found from where it draws.
using Where = std::function<QPoint(Box& box)>;

Action Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    return [=](Box& b) {
        b.widget->setFocus();
        QTest::keyClick(b.widget, key, mods);
    };
}

// A key whose text is `text`, as a keyboard layout or xdotool sends it.
Action Typed(const char* text)
{
    return [=](Box& b) {
        b.widget->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, U(text));
        QApplication::sendEvent(b.widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, U(text));
        QApplication::sendEvent(b.widget, &release);
    };
}

QPoint In_Window(QWidget* w, QPoint at) { return w->mapTo(w->window(), at); }

// A click at a point of the viewport given by our box's drawing.
Action Click_At(Where where, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    return [=](Box& b) {
        QTest::mouseClick(b.Port()->window()->windowHandle(), Qt::LeftButton, mods, In_Window(b.Port(), where(b)));
    };
}

Action Drag(Where from, Where to)
{
    return [=](Box& b) {
        QWindow* w = b.Port()->window()->windowHandle();
        const QPoint a = from(b), z = to(b);
        QTest::mousePress(w, Qt::LeftButton, {}, In_Window(b.Port(), a));
        QTest::mouseMove(w, In_Window(b.Port(), (a + z) / 2));
        QTest::mouseMove(w, In_Window(b.Port(), z));
        QTest::mouseRelease(w, Qt::LeftButton, {}, In_Window(b.Port(), z));
    };
}

Action Double_Click_At(Where where)
{
    return [=](Box& b) {
        QTest::mouseDClick(b.Port()->window()->windowHandle(), Qt::LeftButton, {}, In_Window(b.Port(), where(b)));
        // The double-click timer that a third click would meet.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    };
}

// Text dragged in from another program and let go at a point.
Action Drop_At(Where where, const char* text)
{
    return [=](Box& b) {
        QMimeData data;
        data.setText(U(text));
        const QPoint at = where(b);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b.Port(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b.Port(), &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b.Port(), &drop);
    };
}

Action Input_Method(const char* preedit, const char* commit, int replace_from = 0, int replace_length = 0)
{
    return [=](Box& b) {
        QInputMethodEvent e(U(preedit), {});
        if (commit)
            e.setCommitString(U(commit), replace_from, replace_length);
        QApplication::sendEvent(b.widget, &e);
    };
}

// An edit through the screen reader's editable-text interface.
Action Accessible_Edit(int from, int to, const char* text)
{
    return [=](Box& b) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b.widget);
        QAccessibleEditableTextInterface* e = a ? a->editableTextInterface() : nullptr;
        ASSERT_NE(e, nullptr);
        if (from == to)
            e->insertText(from, U(text));
        else if (!*text)
            e->deleteText(from, to);
        else
            e->replaceText(from, to, U(text));
    };
}

// The middle of where the caret is drawn at pos.
Where At(int pos)
{
    return [=](Box& b) { return b.rect(pos).center(); };
}
// Near the right edge of the line that starts at `line_start`.
Where Right_Of(int line_start)
{
    return [=](Box& b) { return QPoint(b.Port()->width() - 2, b.rect(line_start).center().y()); };
}
Where Below_Text(int x)
{
    return [=](Box& b) { return QPoint(x, b.rect(int(b.text().size())).bottom() + 12); };
}

struct Script : Named_Row {
    const char* text;
    int anchor, caret;
    std::vector<Action> actions;
};

// Thirty-nine letters without a break point wrap into lines of a few dozen.
const char* const Unbroken = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm0123456789";
const char* const Words = "aaa bbb cccc dd eeeee ff gggg hh iii jjjjj";

const Script Scripts[] = {
    // Every character the reference's rule accepts is kept when typed.
    { { "TypedSupplementaryIdeograph" }, "ab", 2, 2, { Typed("𠮷"), Typed("中") } },
    { { "TypedEmoji" }, "", 0, 0, { Typed("😀") } },
    { { "TypedFormatCharacters" }, "ab", 1, 1, { Typed("\u200F"), Typed("\u200D"), Typed("\u200C") } },
    { { "TypedPrivateUse" }, "", 0, 0, { Typed("\uE000") } },
    { { "TypedAccentedLetter" }, "", 0, 0, { Typed("é"), Typed(" "), Typed("\t") } },
    { { "TypedControlCharacter" }, "ab", 1, 1, { Typed("\x01"), Typed("\x1b") } },
    // The caret at the edges of lines and of the text.
    { { "EndOnALineWrappedWithoutSpaces" }, Unbroken, 1, 1, { Key(Qt::Key_End) } },
    { { "ShiftEndOnALineWrappedWithoutSpaces" }, Unbroken, 1, 1, { Key(Qt::Key_End, Qt::ShiftModifier) } },
    { { "EndTwiceOnALineWrappedWithoutSpaces" }, Unbroken, 1, 1, { Key(Qt::Key_End), Key(Qt::Key_End) } },
    { { "EndOnALineWrappedAtASpace" }, Words, 1, 1, { Key(Qt::Key_End) } },
    { { "HomeOnTheSecondWrappedLine" }, Unbroken, 30, 30, { Key(Qt::Key_Home) } },
    { { "UpOnTheFirstLine" }, "abc\ndef", 2, 2, { Key(Qt::Key_Up) } },
    { { "DownOnTheLastLine" }, "abc\ndef", 5, 5, { Key(Qt::Key_Down) } },
    { { "ShiftUpOnTheFirstLine" }, "abc\ndef", 2, 2, { Key(Qt::Key_Up, Qt::ShiftModifier) } },
    { { "ShiftDownOnTheLastLine" }, "abc\ndef", 5, 5, { Key(Qt::Key_Down, Qt::ShiftModifier) } },
    { { "UpOnTheFirstWrappedLine" }, Unbroken, 3, 3, { Key(Qt::Key_Up) } },
    { { "DownOnTheLastWrappedLine" }, Unbroken, 45, 45, { Key(Qt::Key_Down) } },
    { { "DownThenUpKeepsTheColumn" }, "abcdef\nab\nabcdef", 5, 5, { Key(Qt::Key_Down), Key(Qt::Key_Down) } },
    { { "BackspaceAfterADecomposedLetter" }, "xe\u0301", 3, 3, { Key(Qt::Key_Backspace) } },
    { { "BackspaceAfterASurrogatePair" }, "x𠮷", 3, 3, { Key(Qt::Key_Backspace) } },
    { { "DeleteBeforeADecomposedLetter" }, "xe\u0301y", 1, 1, { Key(Qt::Key_Delete) } },
    { { "LeftOverADecomposedLetter" }, "xe\u0301", 3, 3, { Key(Qt::Key_Left) } },
    { { "ClickBelowTheLastLine" }, "abc\ndef", 0, 0, { Click_At(Below_Text(12)) } },
    { { "ClickInsideAWord" }, Words, 0, 0, { Click_At(At(5)) } },
    { { "ShiftClick" }, Words, 2, 2, { Click_At(At(9), Qt::ShiftModifier) } },
    { { "DragToTheRightEdgeOfALineWrappedWithoutSpaces" }, Unbroken, 0, 0, { Drag(At(2), Right_Of(0)) } },
    { { "DragAcrossLines" }, "abc def\nghi jkl", 0, 0, { Drag(At(1), At(13)) } },
    { { "DoubleClickSelectsAWord" }, Words, 0, 0, { Double_Click_At(At(9)) } },
    // Undo and redo of the operator's own edits.
    { { "UndoTyping" }, "ab", 2, 2, { Typed("x"), Typed("y"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoTypedWords" }, "", 0, 0,
      { Typed("a"), Typed("b"), Typed(" "), Typed("c"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoTwice" }, "ab", 2, 2,
      { Typed("x"), Key(Qt::Key_Left), Typed("y"), Key(Qt::Key_Z, Qt::ControlModifier),
        Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoBackspaces" }, "abcd", 4, 4,
      { Key(Qt::Key_Backspace), Key(Qt::Key_Backspace), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoDeletedSelection" }, "abcd", 1, 3, { Key(Qt::Key_Delete), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoTypingOverASelection" }, "abcd", 3, 1, { Typed("x"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoTypingAndEnter" }, "", 0, 0,
      { Typed("a"), Key(Qt::Key_Return), Typed("b"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoTypingAndEnterTwice" }, "", 0, 0,
      { Typed("a"), Key(Qt::Key_Return), Typed("b"), Key(Qt::Key_Z, Qt::ControlModifier),
        Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoTypingAfterACaretMove" }, "ab", 2, 2,
      { Typed("x"), Key(Qt::Key_Left), Key(Qt::Key_Right), Typed("y"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoBackspaceThenTyping" }, "abc", 3, 3,
      { Key(Qt::Key_Backspace), Typed("x"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoEnter" }, "ab", 1, 1, { Key(Qt::Key_Return), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "RedoWithCtrlShiftZ" }, "ab", 2, 2,
      { Typed("x"), Key(Qt::Key_Z, Qt::ControlModifier), Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier) } },
    { { "RedoWithCtrlY" }, "ab", 1, 1,
      { Key(Qt::Key_Delete), Key(Qt::Key_Z, Qt::ControlModifier), Key(Qt::Key_Y, Qt::ControlModifier) } },
    { { "NothingToUndo" }, "ab", 1, 1, { Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "AnEditAfterUndoEndsTheRedo" }, "ab", 2, 2,
      { Typed("x"), Key(Qt::Key_Z, Qt::ControlModifier), Typed("y"), Key(Qt::Key_Y, Qt::ControlModifier) } },
    { { "UndoCut" }, "abcd", 1, 3,
      { Key(Qt::Key_X, Qt::ControlModifier), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoPaste" }, "abcd", 1, 1,
      { Key(Qt::Key_V, Qt::ControlModifier), Key(Qt::Key_Z, Qt::ControlModifier) } },
    // Typing after the caret moved away is a step of its own.
    { { "UndoOnceTypingAfterTheCaretMovedBack" }, "ab", 2, 2,
      { Typed("x"), Key(Qt::Key_Home), Typed("y"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoOnceTypingAfterTheCaretMovedOn" }, "abcd", 1, 1,
      { Typed("x"), Typed("y"), Key(Qt::Key_End), Typed("z"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "UndoOnceTypingAfterAClickElsewhere" }, Words, 3, 3,
      { Typed("x"), Click_At(At(12)), Typed("y"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    // Right-to-left paragraphs: the arrows follow the direction shown.
    { { "LeftInARightToLeftParagraph" }, "שלום עולם", 2, 2, { Key(Qt::Key_Left) } },
    { { "RightInARightToLeftParagraph" }, "שלום עולם", 2, 2, { Key(Qt::Key_Right) } },
    { { "ShiftLeftInARightToLeftParagraph" }, "שלום עולם", 2, 2, { Key(Qt::Key_Left, Qt::ShiftModifier) } },
    { { "CtrlLeftInARightToLeftParagraph" }, "שלום עולם אחד", 1, 1, { Key(Qt::Key_Left, Qt::ControlModifier) } },
    { { "CtrlRightInARightToLeftParagraph" }, "שלום עולם אחד", 7, 7, { Key(Qt::Key_Right, Qt::ControlModifier) } },
    { { "LeftOnASelectionInARightToLeftParagraph" }, "שלום עולם", 1, 4, { Key(Qt::Key_Left) } },
    { { "RightOnASelectionInARightToLeftParagraph" }, "שלום עולם", 1, 4, { Key(Qt::Key_Right) } },
    { { "LeftInAnArabicParagraphAfterALatinOne" }, "abc\nمرحبا بكم", 6, 6, { Key(Qt::Key_Left), Key(Qt::Key_Left) } },
    { { "RightInALatinParagraphBeforeAHebrewOne" }, "abc\nשלום", 1, 1, { Key(Qt::Key_Right) } },
    { { "LeftInAHebrewParagraphStartingWithDigits" }, "12 שלום", 4, 4, { Key(Qt::Key_Left) } },
    // A screen reader's edits leave the operator's caret where Qt's box does.
    { { "AccessibleInsertBeforeTheCaret" }, "abcdef", 4, 4, { Accessible_Edit(1, 1, "XY") } },
    { { "AccessibleInsertAtTheCaret" }, "abcdef", 4, 4, { Accessible_Edit(4, 4, "XY") } },
    { { "AccessibleInsertAfterTheCaret" }, "abcdef", 2, 2, { Accessible_Edit(5, 5, "XY") } },
    { { "AccessibleInsertInsideTheSelection" }, "abcdef", 1, 5, { Accessible_Edit(3, 3, "XY") } },
    { { "AccessibleInsertAtASelectionsStart" }, "abcdef", 5, 2, { Accessible_Edit(2, 2, "XY") } },
    { { "AccessibleInsertAtASelectionsEnd" }, "abcdef", 2, 5, { Accessible_Edit(5, 5, "XY") } },
    { { "AccessibleDeleteBeforeTheCaret" }, "abcdef", 5, 5, { Accessible_Edit(1, 3, "") } },
    { { "AccessibleDeleteAroundTheCaret" }, "abcdef", 3, 3, { Accessible_Edit(1, 5, "") } },
    { { "AccessibleDeleteAfterTheCaret" }, "abcdef", 1, 1, { Accessible_Edit(3, 5, "") } },
    { { "AccessibleReplaceAroundTheCaret" }, "abcdef", 3, 3, { Accessible_Edit(2, 4, "XYZ") } },
    { { "AccessibleReplaceBeforeTheCaret" }, "abcdef", 5, 5, { Accessible_Edit(0, 2, "X") } },
    { { "AccessibleReplaceOverlappingTheSelection" }, "abcdef", 1, 4, { Accessible_Edit(3, 6, "XY") } },
    { { "UndoAccessibleInsert" }, "abcdef", 5, 5,
      { Accessible_Edit(1, 1, "XY"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    // Drops from other programs.
    { { "DropFromAnotherProgram" }, Words, 0, 0, { Drop_At(At(4), "x y") } },
    { { "DropThenUndo" }, Words, 2, 2, { Drop_At(At(8), "zz"), Key(Qt::Key_Z, Qt::ControlModifier) } },
    { { "DropBelowTheText" }, "abc\ndef", 1, 1, { Drop_At(Below_Text(3), "\nend") } },
    // Input methods.
    { { "InputMethodCommit" }, "ab", 1, 1, { Input_Method("", "流量") } },
    { { "InputMethodPreeditOverASelection" }, "abcd", 1, 3, { Input_Method("liu", nullptr) } },
    { { "InputMethodPreeditThenCommit" }, "ab", 1, 1, { Input_Method("liu", nullptr), Input_Method("", "流") } },
    { { "InputMethodReplacesBeforeTheCaret" }, "abcd", 3, 3, { Input_Method("", "X", -2, 2) } },
    { { "UndoInputMethodCommit" }, "ab", 1, 1,
      { Input_Method("", "流量"), Key(Qt::Key_Z, Qt::ControlModifier) } },
};

class Reference : public testing::TestWithParam<Script> {};

TEST_P(Reference, SameTextCaretAndSelection)
{
    const Script& sc = GetParam();
    Pair pair;
    QGuiApplication::clipboard()->setText(U("clip"));
    for (Box& b : pair.boxes) {
        b.set_text(U(sc.text));
        b.select(sc.anchor, sc.caret);
        for (const Action& a : sc.actions)
            a(b);
    }
    EXPECT_EQ(S(pair.boxes[0].text()), S(pair.boxes[1].text()));
    EXPECT_EQ(pair.boxes[0].caret(), pair.boxes[1].caret());
    EXPECT_EQ(pair.boxes[0].anchor(), pair.boxes[1].anchor());
}

INSTANTIATE_TEST_SUITE_P(Log_View, Reference, testing::ValuesIn(Scripts), Row_Name);

// A line holding a glyph of a taller fallback font is as tall as the
// reference makes it, and the lines below it move down as there.
TEST(Log_View_Reference, LinesAreAsTallAsTheGlyphsTheyHold)
{
    Pair pair;
    const QString text = U("ab\nA𠮷b\n中文\nc 03 0A FF 𠮷 12 34 56 78 90 11 22 33 44\nend");
    for (Box& b : pair.boxes)
        b.set_text(text);
    for (int pos = 0; pos <= text.size(); ++pos) {
        if (pos > 0 && text.at(pos - 1).isHighSurrogate())
            continue;
        SCOPED_TRACE("at " + std::to_string(pos));
        const QRect own = pair.boxes[0].rect(pos), ref = pair.boxes[1].rect(pos);
        EXPECT_EQ(own.top(), ref.top());
        EXPECT_EQ(own.height(), ref.height());
    }
}

// The lines of each box, as the positions they start at.
std::vector<int> Own_Line_Starts(tk::Log_View& v)
{
    std::vector<int> starts;
    for (int i = 0; i < v.Line_Count(); ++i)
        starts.push_back(v.Line_Start(i));
    return starts;
}

std::vector<int> Ref_Line_Starts(QPlainTextEdit& e)
{
    std::vector<int> starts;
    QAbstractTextDocumentLayout* layout = e.document()->documentLayout();
    for (QTextBlock b = e.document()->begin(); b.isValid(); b = b.next()) {
        layout->blockBoundingRect(b);   // lays the block out
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            starts.push_back(b.position() + b.layout()->lineAt(i).textStart());
    }
    return starts;
}

// Both boxes break a reply's hex, words and an unbroken run at the same
// places at every width: a pixel less room (the caret's, say) moves a
// break in one font or another.
TEST(Log_View_Reference, LinesWrapAtTheSameWidth)
{
    Pair pair;
    const QString text = U("03 0A FF 01 03 04 41 20 00 00 FA 2B 01 03 00 00 00 02 C4 0B 11 22 33 44 55 66 77 88 99\n")
        + U(Words) + U("\n") + U(Unbroken) + U(" 流量高 流量低 瞬时值 12.345");
    for (Box& b : pair.boxes)
        b.set_text(text);
    for (int width = 90; width <= 400; width += 3) {
        SCOPED_TRACE("width " + std::to_string(width));
        pair.own->resize(width, pair.own->height());
        pair.ref->resize(width, pair.ref->height());
        ASSERT_EQ(pair.own->viewport()->width(), pair.ref->viewport()->width());
        EXPECT_EQ(Own_Line_Starts(*pair.own), Ref_Line_Starts(*pair.ref));
    }
}

} // namespace

namespace {
QAccessibleTextInterface* Text_Of(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->textInterface() : nullptr;
}
} // namespace

// A screen reader asking for the character, word, line or paragraph at
// an offset is told what the reference tells it: a line is a line as drawn,
// not the paragraph. The text's attributes name the same font.
TEST(Log_View_Reference, ScreenReadersAreToldTheSameBoundaries)
{
    Pair pair;
    const QString text = U("03 0A FF 01 03 04 41 20 00 00 FA 2B 01 03 00 00 00 02 C4 0B\n12 -678\n\nlast");
    for (Box& b : pair.boxes)
        b.set_text(text);
    pair.own->Refresh_Now();
    QAccessibleTextInterface* t[2] = { Text_Of(pair.own), Text_Of(pair.ref) };
    ASSERT_NE(t[0], nullptr);
    ASSERT_NE(t[1], nullptr);
    const std::pair<QAccessible::TextBoundaryType, const char*> kinds[] = {
        { QAccessible::CharBoundary, "char" }, { QAccessible::WordBoundary, "word" },
        { QAccessible::SentenceBoundary, "sentence" }, { QAccessible::LineBoundary, "line" },
        { QAccessible::ParagraphBoundary, "paragraph" }, { QAccessible::NoBoundary, "none" },
    };
    for (const auto& [kind, name] : kinds) {
        for (int offset = 0; offset <= text.size(); ++offset) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(offset));
            int s[2], e[2];
            const QString at[2] = { t[0]->textAtOffset(offset, kind, &s[0], &e[0]),
                                    t[1]->textAtOffset(offset, kind, &s[1], &e[1]) };
            EXPECT_EQ(S(at[0]), S(at[1]));
            EXPECT_EQ(s[0], s[1]);
            EXPECT_EQ(e[0], e[1]);
            // At the text's ends the reference answers with a character
            // that is not there (docs/log-view-differences.md).
            if (kind != QAccessible::CharBoundary || offset == 0 || offset + 1 >= text.size())
                continue;
            const QString before[2] = { t[0]->textBeforeOffset(offset, kind, &s[0], &e[0]),
                                        t[1]->textBeforeOffset(offset, kind, &s[1], &e[1]) };
            EXPECT_EQ(S(before[0]), S(before[1]));
            EXPECT_EQ(s[0], s[1]);
            const QString after[2] = { t[0]->textAfterOffset(offset, kind, &s[0], &e[0]),
                                       t[1]->textAfterOffset(offset, kind, &s[1], &e[1]) };
            EXPECT_EQ(S(after[0]), S(after[1]));
            EXPECT_EQ(s[0], s[1]);
        }
    }
    int s[2], e[2];
    EXPECT_EQ(S(t[0]->attributes(4, &s[0], &e[0])), S(t[1]->attributes(4, &s[1], &e[1])));
}

// A sentence is a sentence, in Latin and Chinese punctuation, not the
// whole paragraph (a log is one paragraph).
TEST(Log_View_Reference, ScreenReadersHearTheSameSentences)
{
    Pair pair;
    const QString text = U("Port open. Reply 03 0A FF!  Next? 流量高。流量低！瞬时值 12.5 m3/h.\nTwo. \n\nend");
    for (Box& b : pair.boxes)
        b.set_text(text);
    QAccessibleTextInterface* t[2] = { Text_Of(pair.own), Text_Of(pair.ref) };
    ASSERT_NE(t[0], nullptr);
    ASSERT_NE(t[1], nullptr);
    int sentences = 0;
    for (int offset = 0; offset <= text.size(); ++offset) {
        SCOPED_TRACE("at " + std::to_string(offset));
        int s[2], e[2];
        const QString at[2] = { t[0]->textAtOffset(offset, QAccessible::SentenceBoundary, &s[0], &e[0]),
                                t[1]->textAtOffset(offset, QAccessible::SentenceBoundary, &s[1], &e[1]) };
        EXPECT_EQ(S(at[0]), S(at[1]));
        EXPECT_EQ(s[0], s[1]);
        EXPECT_EQ(e[0], e[1]);
        sentences += s[0] == offset;
    }
    EXPECT_GE(sentences, 7);
}
