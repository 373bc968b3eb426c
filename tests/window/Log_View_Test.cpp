// The log view as the operator uses it: keys, mouse, clipboard, context menu
// and input method, all as in a plain text box, and lines that stay right
// while the log grows by small insertions.
#include "tools/harness/Pump.h"
#include "platform/toolkit/Log_View.h"
#include "tests/window/Shown_Log_View.h"
#include "platform/toolkit/log_view/Log_Scroll_Bar.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tk = platform::toolkit;

namespace {

using log_view_test::Shown;
using log_view_test::Log_Font;

// Row literals are UTF-8 in the source, but the view counts positions in UTF-16 units, so the
// decoded length is what the rows' numbers refer to: "a😀b" has length 4, with the emoji at 1 to 3,
// while "a流b" has length 3.
QString U(const char* s) { return QString::fromUtf8(s); }
// Back to UTF-8, so that a result compares directly with a row's literal and a failed check prints
// readable text.
std::string S(const QString& s) { return s.toStdString(); }

constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Ctrl_Shift = Qt::ControlModifier | Qt::ShiftModifier;


// A key as the operator presses it; with `text`, typed text instead.
struct Key {
    // Left unknown for typed text, where Press looks at the text alone and ignores both the key
    // and the modifiers.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    // Null marks a real key press. Type sets it, K leaves it null, and Press chooses its route by
    // that test.
    const char* text = nullptr;
};
Key K(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { return { key, mods, nullptr }; }
Key Type(const char* text) { return { Qt::Key_unknown, Qt::NoModifier, text }; }

// Sends one step of a row. A key goes out with its modifiers, ASCII text goes out as one key click
// per character, and a text holding anything beyond ASCII goes out as a single press and release
// carrying the whole string.
void Press(QWidget* w, const Key& k)
{
    if (!k.text) {
        QTest::keyClick(w, k.key, k.mods);
        return;
    }
    const QString text = U(k.text);
    bool ascii = true;
    // One character at or above 0x80 switches the whole text to the other route. "XY" stays here
    // and becomes two clicks, so the view handles two separate insertions; "流" does not.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(w, text);
        return;
    }
    // What a keyboard layout without an input method sends for a letter
    // beyond ASCII.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    // sendEvent delivers at once and leaves ownership with the caller, so events on the stack are
    // fine here; the text has been handled by the time the call returns.
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// One scripted case: the state before, the keys, and the state expected after. Positions are
// UTF-16 offsets, and an anchor greater than the caret means a selection made backwards, as in 4,
// 1 over "bcd" of "abcdef".
struct Key_Row {
    const char* what;
    const char* text;
    int anchor, caret;
    std::vector<Key> keys;
    const char* result;
    int anchor_after, caret_after;
};

// The order matters: the first call drops the old selection and plants the anchor, the second
// moves the caret away from it. With 4, 1 the anchor ends at 4 and the caret at 1; with two equal
// numbers there is no selection.
void Set_Selection(tk::Log_View& v, int anchor, int caret)
{
    v.Set_Caret(anchor);
    v.Set_Caret(caret, true);
}

// Runs the rows in one window. Text, anchor and caret are set afresh for each row, so a row does
// not depend on the one before it, but the focus and the clipboard carry over.
void Check_Rows(Shown& s, const std::vector<Key_Row>& rows)
{
    for (const Key_Row& r : rows) {
        SCOPED_TRACE(r.what);
        s.view->Set_Text(U(r.text));
        Set_Selection(*s.view, r.anchor, r.caret);
        for (const Key& k : r.keys)
            Press(s.view, k);
        // Expectations rather than assertions, so a wrong text still shows where the anchor and
        // caret ended, and the rows after it still run.
        EXPECT_EQ(S(s.view->Text()), r.result);
        EXPECT_EQ(s.view->Anchor(), r.anchor_after);
        EXPECT_EQ(s.view->Caret(), r.caret_after);
    }
}

void Set_Clipboard(const char* text)
{
    // Null empties the clipboard altogether, which is a different state from holding an empty
    // text; the menu and paste cases use it for "nothing to paste".
    if (text)
        QGuiApplication::clipboard()->setText(U(text));
    else
        QGuiApplication::clipboard()->clear();
}

// Mouse actions go through the window, as the platform delivers them: the
// press grabs the mouse, a second press soon after is a double click.
QWindow* Window_Of(QWidget* w) { return w->window()->windowHandle(); }
// Callers give points in the widget's own coordinates, but the events are sent to the top-level
// window, so they must be shifted by the widget's place in it.
QPoint In_Window(QWidget* w, QPoint at) { return w->mapTo(w->window(), at); }

void Click(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::mouseClick(Window_Of(w), Qt::LeftButton, mods, In_Window(w, at));
}
// Press, move and release are kept apart so that a test can wait or check between them, as the
// scrolling drag and the scroll bar's handle need.
void Press_At(QWidget* w, QPoint at) { QTest::mousePress(Window_Of(w), Qt::LeftButton, {}, In_Window(w, at)); }
void Drag_To(QWidget* w, QPoint at) { QTest::mouseMove(Window_Of(w), In_Window(w, at)); }
void Release_At(QWidget* w, QPoint at) { QTest::mouseRelease(Window_Of(w), Qt::LeftButton, {}, In_Window(w, at)); }
// Sends both presses of a double click itself. A Click at the same point straight afterwards is
// then taken as the third of a triple click.
void Double_Click(QWidget* w, QPoint at) { QTest::mouseDClick(Window_Of(w), Qt::LeftButton, {}, In_Window(w, at)); }

// Where the caret is drawn at `pos`, the view brought up to date.
QRect Rect_At(tk::Log_View& v, int pos)
{
    // This moves the view's real caret, drops the selection and may scroll. Tests that measure
    // points must do so first and set up their caret or selection afterwards.
    v.Set_Caret(pos);
    // The view catches up with a caret move a frame later by itself; without this the rectangle
    // could be read before the scrolling it causes.
    v.Refresh_Now();
    return v.Caret_Rect();
}

// The point on the boundary before `pos`: a click there lands on it.
QPoint Point_At(tk::Log_View& v, int pos)
{
    // Inherits the side effects of Rect_At, so a point needed during a drag has to be worked out
    // before the button goes down. The centre is half-way down the line, clear of the lines above
    // and below.
    const QRect r = Rect_At(v, pos);
    return r.center();
}

bool Caret_In_View(const tk::Log_View& v)
{
    // The whole caret must be inside: one cut off by the top or bottom edge counts as out of view.
    return v.viewport()->rect().contains(v.Caret_Rect());
}

// The end of `line` without the '\n' that closes its paragraph.
int Line_End(const tk::Log_View& v, int line)
{
    // The last line cannot hold a closing line break, because a break at the end of the text opens
    // one more, empty line; its end is therefore the text's end.
    if (line + 1 >= v.Line_Count())
        return v.Length();
    const int next = v.Line_Start(line + 1);
    return v.Text().at(next - 1) == QLatin1Char('\n') ? next - 1 : next;
}

// The last caret position drawn on `line`: a wrapped line's end is the
// next line's start.
int Last_On_Line(const tk::Log_View& v, int line)
{
    return line + 1 < v.Line_Count() ? v.Line_Start(line + 1) - 1 : v.Length();
}

// What is wrong with the lines as a text box wraps them at the viewport's
// width, or nothing: each line fits; a line ends early only where the next
// word would not fit; a word is cut only when a whole line cannot hold it,
// and then as late as it can be; every paragraph starts a line.
std::string Wrap_Faults(const tk::Log_View& v)
{
    // Judges the view's lines by measuring the text independently with font metrics, so it needs
    // no second view. It returns at the first fault with the line's range and text in the message.
    const QString& t = v.Text();
    const QFontMetricsF fm(v.font());
    const qreal width = v.viewport()->width();
    // Applied just to the two "would have fitted" checks. In a viewport 150 px wide, a line that
    // could have grown to 140 px or less is a fault, while one that could have grown to 145 px may
    // have been held back by a margin.
    const qreal slack = 10;   // room a margin may take
    const int n = v.Line_Count();
    if (n < 1 || v.Line_Start(0) != 0)
        return "the first line does not start the text";
    for (int i = 0; i < n; ++i) {
        // Each line covers the half-open range from s to e, its closing line break included, and
        // the last one runs to the end of the text.
        const int s = v.Line_Start(i);
        const int e = i + 1 < n ? v.Line_Start(i + 1) : int(t.size());
        const std::string where = "line " + std::to_string(i) + " [" + std::to_string(s) + ", " + std::to_string(e) + ") \"" +
                                  S(t.mid(s, e - s)) + "\" then \"" + S(t.mid(e, 20)) + "\"";
        // An empty paragraph still holds its own '\n', so a range of no characters is right for
        // the last line and nowhere else.
        if (e < s || (e == s && i + 1 < n))
            return where + ": lines out of order";
        // Line_Of has to be the inverse of Line_Start. Testing the first and the last character of
        // the range catches a lookup that is off by one at either edge.
        if (v.Line_Of(s) != i || (e > s && v.Line_Of(e - 1) != i))
            return where + ": Line_Of disagrees";
        // The line break has no width and is left out of the measured body. A break anywhere else
        // in the range means two paragraphs were laid on one line.
        const bool closes = e > s && t.at(e - 1) == QLatin1Char('\n');
        const QString body = t.mid(s, e - s - (closes ? 1 : 0));
        if (body.contains(QLatin1Char('\n')))
            return where + ": runs over a paragraph end";
        // Spaces a line wraps at may hang past the right edge, so they must not count towards its
        // width.
        QString shown = body;
        while (shown.endsWith(QLatin1Char(' ')))
            shown.chop(1);
        // Half a pixel is allowed for rounding between the layout's widths and the ones measured
        // here.
        if (fm.horizontalAdvance(shown) > width + 0.5)
            return where + ": wider than the view";
        // A line ended by its paragraph or by the text needs no reason for stopping; the checks
        // below are about wrapped lines.
        if (closes || i + 1 == n)
            continue;
        // Wrapped at a space: the line is measured again together with the whole word that
        // follows. If the next line starts with a space, no word is added, so a run of spaces
        // split between two lines is a fault too unless the upper line was already full.
        if (t.at(e - 1) == QLatin1Char(' ')) {
            int word_end = e;
            while (word_end < t.size() && t.at(word_end) != QLatin1Char(' ') && t.at(word_end) != QLatin1Char('\n'))
                ++word_end;
            if (fm.horizontalAdvance(t.mid(s, word_end - s)) <= width - slack)
                return where + ": the next word would have fitted";
        } else {
            // Spaces opening a paragraph are no place to break.
            int lead = 0;
            while (lead < body.size() && body.at(lead) == QLatin1Char(' '))
                ++lead;
            // A space after the leading ones was a better place to break. "ab cdefgh" cut inside
            // its second word is a fault, since the cut word could have moved down whole; "
            // abcdefgh" has no such place and may be cut.
            if (body.indexOf(QLatin1Char(' '), lead) >= 0)
                return where + ": a word cut though it could start the next line";
            // Adds one more character to the cut piece. If that would still have fitted with the
            // slack to spare, the word was cut sooner than needed.
            if (fm.horizontalAdvance(t.mid(s, e - s + 1)) <= width - slack)
                return where + ": a long word cut early";
        }
    }
    // No fault is the empty string, so tests compare with "" and a failure prints the description
    // itself.
    return {};
}

// Compares a view that was edited step by step with one given the same text whole, and reports the
// first line that starts elsewhere.
std::string Lines_Differ(const tk::Log_View& a, const tk::Log_View& fresh)
{
    // Equal counts are needed before the loop, which asks both views for the same line numbers.
    if (a.Line_Count() != fresh.Line_Count())
        return "line count " + std::to_string(a.Line_Count()) + ", laid out afresh " + std::to_string(fresh.Line_Count());
    for (int i = 0; i < a.Line_Count(); ++i)
        if (a.Line_Start(i) != fresh.Line_Start(i))
            return "line " + std::to_string(i) + " starts at " + std::to_string(a.Line_Start(i)) + ", laid out afresh at " +
                   std::to_string(fresh.Line_Start(i));
    return {};
}

// Where two views of one text draw differently, or nothing, compared at a
// few caret positions each reached from the top; the caret itself, which
// blinks, is left out.
std::string Screens_Differ(tk::Log_View& a, tk::Log_View& b)
{
    // Leaves both views with the caret at 0 and no selection, since that is the last position
    // tried; a caller that goes on editing has to place the caret again.
    const int n = a.Length();
    for (int pos : { n, n / 2, n / 5, 0 }) {
        QImage img[2];
        QRect caret[2];
        tk::Log_View* views[2] = { &a, &b };
        for (int i = 0; i < 2; ++i) {
            // How far a view scrolls depends on where it was, so both go to the top first. The
            // refresh between the two moves makes the top their real starting point; without it
            // just the second move might count.
            views[i]->Set_Caret(0);
            views[i]->Refresh_Now();
            views[i]->Set_Caret(pos);
            views[i]->Refresh_Now();
            caret[i] = views[i]->Caret_Rect();
            // One fixed pixel format makes the colour values of the two pictures directly
            // comparable.
            img[i] = views[i]->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        }
        const std::string where = "with the caret at " + std::to_string(pos);
        // Caret and scroll position are compared before the pixels, because a shifted view would
        // otherwise be reported as some pixel drawn differently, which says far less.
        if (caret[0] != caret[1] || a.First_Visible_Line() != b.First_Visible_Line())
            return where + ": the caret or the first line differs";
        // The pixel loops use the first picture's size for both, so the sizes must agree before
        // they run.
        if (img[0].size() != img[1].size())
            return where + ": sizes differ";
        const QRect skip = caret[0].adjusted(-2, -1, 2, 1);   // drawn rounded, reported floored
        for (int y = 0; y < img[0].height(); ++y)
            for (int x = 0; x < img[0].width(); ++x)
                if (!skip.contains(x, y) && img[0].pixel(x, y) != img[1].pixel(x, y))
                    return where + ": drawn differently at " + std::to_string(x) + ", " + std::to_string(y);
    }
    return {};
}

// A log-like text: hexadecimal bytes, decimal numbers, one word longer than
// a line, paragraphs of several lines and an empty one.
QString Log_Text()
{
    // The same text on every run, so a failure can be repeated.
    QString t;
    for (int i = 0; i < 90; ++i) {
        // Steps of 37 give bytes that look random but are fixed: 0 gives "00 ", 1 gives "25 ", and
        // 7 gives 259 % 256 = 3, hence "03 ". The break after every 25th byte makes paragraphs of
        // 75 characters and a line break.
        t += QStringLiteral("%1 ").arg((i * 37) % 256, 2, 16, QLatin1Char('0')).toUpper();
        if (i % 25 == 24)
            t += QLatin1Char('\n');
    }
    // The first break closes the 15 bytes left over from the loop, the second makes the empty
    // paragraph.
    t += QStringLiteral("\n\n");
    // Numbers of one to five digits, such as 0, 7919 and 5735, so the words differ in length and
    // the wrapped lines end at uneven widths.
    for (int i = 0; i < 40; ++i)
        t += QString::number((i * 7919) % 65536) + QLatin1Char(' ');
    // The unbroken word has 42 characters, and the break at the very end leaves an empty last
    // line.
    t += QStringLiteral("\n0123456789ABCDEF0123456789ABCDEF0123456789 tail\n");
    return t;
}

} // namespace

// Typing, Enter, Tab, Backspace and Delete, with and without a selection.
TEST(Log_View, KeysEditTheTextAsInATextBox)
{
    // One window serves all the rows, so the check of the focus at the end covers every key
    // pressed in them.
    Shown s;
    // Two kinds of row are easily misread. Deleting an emoji moves the caret from 3 to 1, because
    // it is two units long and must not be split. Ctrl+Backspace stops at the word's start: from 7
    // in "03 0A FF" it takes one "F", from 6 it takes "0A " and ends at 3.
    Check_Rows(s, {
        { "typing inserts at the caret", "abc", 1, 1, { Type("XY") }, "aXYbc", 3, 3 },
        { "typing replaces the selection", "abcdef", 4, 1, { Type("Z") }, "aZef", 2, 2 },
        { "a space is typed too", "ab", 1, 1, { Type(" ") }, "a b", 2, 2 },
        { "a letter beyond ASCII", "ab", 1, 1, { Type("流") }, "a流b", 2, 2 },
        { "Enter starts a paragraph", "ab", 1, 1, { K(Qt::Key_Return) }, "a\nb", 2, 2 },
        { "keypad Enter", "ab", 1, 1, { K(Qt::Key_Enter, Qt::KeypadModifier) }, "a\nb", 2, 2 },
        { "Shift+Enter", "ab", 1, 1, { K(Qt::Key_Return, Shift) }, "a\nb", 2, 2 },
        { "Enter replaces the selection", "abcdef", 1, 4, { K(Qt::Key_Return) }, "a\nef", 2, 2 },
        { "Escape inserts nothing", "ab", 1, 1, { K(Qt::Key_Escape) }, "ab", 1, 1 },
        { "Backspace deletes the character before", "abc", 2, 2, { K(Qt::Key_Backspace) }, "ac", 1, 1 },
        { "Backspace at the start", "abc", 0, 0, { K(Qt::Key_Backspace) }, "abc", 0, 0 },
        { "Backspace joins paragraphs", "a\nb", 2, 2, { K(Qt::Key_Backspace) }, "ab", 1, 1 },
        { "Delete deletes the character after", "abc", 1, 1, { K(Qt::Key_Delete) }, "ac", 1, 1 },
        { "Delete at the end", "abc", 3, 3, { K(Qt::Key_Delete) }, "abc", 3, 3 },
        { "Delete joins paragraphs", "a\nb", 1, 1, { K(Qt::Key_Delete) }, "ab", 1, 1 },
        { "Backspace deletes the selection", "abcdef", 4, 1, { K(Qt::Key_Backspace) }, "aef", 1, 1 },
        { "Delete deletes the selection", "abcdef", 1, 4, { K(Qt::Key_Delete) }, "aef", 1, 1 },
        { "Backspace takes a whole emoji", "a😀b", 3, 3, { K(Qt::Key_Backspace) }, "ab", 1, 1 },
        { "Delete takes a whole emoji", "a😀b", 1, 1, { K(Qt::Key_Delete) }, "ab", 1, 1 },
        { "Ctrl+Backspace inside a word", "03 0A FF", 7, 7, { K(Qt::Key_Backspace, Ctrl) }, "03 0A F", 6, 6 },
        { "Ctrl+Backspace after the last word", "03 0A FF", 8, 8, { K(Qt::Key_Backspace, Ctrl) }, "03 0A ", 6, 6 },
        { "Ctrl+Backspace at a word start", "03 0A FF", 6, 6, { K(Qt::Key_Backspace, Ctrl) }, "03 FF", 3, 3 },
        { "Ctrl+Delete at a word start", "03 0A FF", 0, 0, { K(Qt::Key_Delete, Ctrl) }, "0A FF", 0, 0 },
        { "Ctrl+Delete inside a word", "03 0A FF", 4, 4, { K(Qt::Key_Delete, Ctrl) }, "03 0FF", 4, 4 },
        { "Ctrl+Backspace at a paragraph start", "03 0A\nFF", 6, 6, { K(Qt::Key_Backspace, Ctrl) }, "03 0AFF", 5, 5 },
        { "Ctrl+Delete at a paragraph end", "03 0A\nFF", 5, 5, { K(Qt::Key_Delete, Ctrl) }, "03 0AFF", 5, 5 },
        { "Ctrl+Backspace deletes just the selection", "03 0A FF", 3, 5, { K(Qt::Key_Backspace, Ctrl) }, "03  FF", 3, 3 },
        { "Ctrl+Delete deletes just the selection", "03 0A FF", 5, 3, { K(Qt::Key_Delete, Ctrl) }, "03  FF", 3, 3 },
    });
    // Neither Tab nor Enter took the focus elsewhere.
    EXPECT_EQ(QApplication::focusWidget(), s.view);
}

// Caret moves by character, word, line and text, and Shift extending the
// selection with each of them.
TEST(Log_View, KeysMoveTheCaretAndShiftExtendsTheSelection)
{
    Shown s;
    // The rows on keeping the column repeat a single letter, so equal offsets mean equal places in
    // whatever font is used. From 5, Down stops at 10, the end of "b", and a second Down reaches
    // 16, which is 5 into the line that starts at 11: the column wanted outlives the shorter line.
    Check_Rows(s, {
        { "Right", "abc", 1, 1, { K(Qt::Key_Right) }, "abc", 2, 2 },
        { "Left", "abc", 1, 1, { K(Qt::Key_Left) }, "abc", 0, 0 },
        { "Right at the end", "abc", 3, 3, { K(Qt::Key_Right) }, "abc", 3, 3 },
        { "Left at the start", "abc", 0, 0, { K(Qt::Key_Left) }, "abc", 0, 0 },
        { "Right over a paragraph end", "ab\ncd", 2, 2, { K(Qt::Key_Right) }, "ab\ncd", 3, 3 },
        { "Right over an emoji", "a😀b", 1, 1, { K(Qt::Key_Right) }, "a😀b", 3, 3 },
        { "Left over an emoji", "a😀b", 3, 3, { K(Qt::Key_Left) }, "a😀b", 1, 1 },
        { "Left ends a selection at its start", "abcdef", 1, 4, { K(Qt::Key_Left) }, "abcdef", 1, 1 },
        { "Right ends a selection at its end", "abcdef", 4, 1, { K(Qt::Key_Right) }, "abcdef", 4, 4 },
        { "Ctrl+Right to the next word", "03 0A FF", 0, 0, { K(Qt::Key_Right, Ctrl) }, "03 0A FF", 3, 3 },
        { "Ctrl+Right from inside a word", "03 0A FF", 4, 4, { K(Qt::Key_Right, Ctrl) }, "03 0A FF", 6, 6 },
        { "Ctrl+Right from the last word", "03 0A FF", 6, 6, { K(Qt::Key_Right, Ctrl) }, "03 0A FF", 8, 8 },
        { "Ctrl+Right to a paragraph end", "ab\ncd", 0, 0, { K(Qt::Key_Right, Ctrl) }, "ab\ncd", 2, 2 },
        { "Ctrl+Left to the word start", "03 0A FF", 4, 4, { K(Qt::Key_Left, Ctrl) }, "03 0A FF", 3, 3 },
        { "Ctrl+Left from a word start", "03 0A FF", 6, 6, { K(Qt::Key_Left, Ctrl) }, "03 0A FF", 3, 3 },
        { "Ctrl+Left from the end", "03 0A FF", 8, 8, { K(Qt::Key_Left, Ctrl) }, "03 0A FF", 6, 6 },
        { "Ctrl+Left over a paragraph start", "ab\ncd", 3, 3, { K(Qt::Key_Left, Ctrl) }, "ab\ncd", 2, 2 },
        { "Home", "ab\ncd\nef", 4, 4, { K(Qt::Key_Home) }, "ab\ncd\nef", 3, 3 },
        { "End", "ab\ncd\nef", 4, 4, { K(Qt::Key_End) }, "ab\ncd\nef", 5, 5 },
        { "Ctrl+Home", "ab\ncd\nef", 4, 4, { K(Qt::Key_Home, Ctrl) }, "ab\ncd\nef", 0, 0 },
        { "Ctrl+End", "ab\ncd\nef", 4, 4, { K(Qt::Key_End, Ctrl) }, "ab\ncd\nef", 8, 8 },
        { "Down", "ab\ncd", 1, 1, { K(Qt::Key_Down) }, "ab\ncd", 4, 4 },
        { "Up", "ab\ncd", 4, 4, { K(Qt::Key_Up) }, "ab\ncd", 1, 1 },
        { "Down to a shorter line", "aaaaaaaa\nb\naaaaaaaa", 5, 5, { K(Qt::Key_Down) }, "aaaaaaaa\nb\naaaaaaaa", 10, 10 },
        { "Down keeps the column over a shorter line", "aaaaaaaa\nb\naaaaaaaa", 5, 5,
          { K(Qt::Key_Down), K(Qt::Key_Down) }, "aaaaaaaa\nb\naaaaaaaa", 16, 16 },
        { "Up keeps the column over a shorter line", "aaaaaaaa\nb\naaaaaaaa", 16, 16,
          { K(Qt::Key_Up), K(Qt::Key_Up) }, "aaaaaaaa\nb\naaaaaaaa", 5, 5 },
        { "Shift+Right twice", "abcdef", 1, 1, { K(Qt::Key_Right, Shift), K(Qt::Key_Right, Shift) }, "abcdef", 1, 3 },
        { "Shift+Left shrinks the selection", "abcdef", 1, 3, { K(Qt::Key_Left, Shift) }, "abcdef", 1, 2 },
        { "Shift+Left past the anchor", "abcdef", 1, 2, { K(Qt::Key_Left, Shift), K(Qt::Key_Left, Shift) }, "abcdef", 1, 0 },
        { "Shift+Right over an emoji", "a😀b", 1, 1, { K(Qt::Key_Right, Shift) }, "a😀b", 1, 3 },
        { "Ctrl+Shift+Right", "03 0A FF", 0, 0, { K(Qt::Key_Right, Ctrl_Shift) }, "03 0A FF", 0, 3 },
        { "Ctrl+Shift+Left", "03 0A FF", 8, 8, { K(Qt::Key_Left, Ctrl_Shift) }, "03 0A FF", 8, 6 },
        { "Shift+Home", "ab\ncd\nef", 4, 4, { K(Qt::Key_Home, Shift) }, "ab\ncd\nef", 4, 3 },
        { "Shift+End", "ab\ncd\nef", 4, 4, { K(Qt::Key_End, Shift) }, "ab\ncd\nef", 4, 5 },
        { "Shift+Down", "ab\ncd", 1, 1, { K(Qt::Key_Down, Shift) }, "ab\ncd", 1, 4 },
        { "Shift+Up", "ab\ncd", 4, 4, { K(Qt::Key_Up, Shift) }, "ab\ncd", 4, 1 },
        { "Ctrl+Shift+Home", "ab\ncd\nef", 4, 4, { K(Qt::Key_Home, Ctrl_Shift) }, "ab\ncd\nef", 4, 0 },
        { "Ctrl+Shift+End", "ab\ncd\nef", 4, 4, { K(Qt::Key_End, Ctrl_Shift) }, "ab\ncd\nef", 4, 8 },
        { "Ctrl+A", "ab\ncd", 1, 1, { K(Qt::Key_A, Ctrl) }, "ab\ncd", 0, 5 },
    });
}

// Copy, cut and paste with their keys, on the real clipboard.
TEST(Log_View, ClipboardKeysCopyCutAndPaste)
{
    // A Key_Row with the clipboard added before and after, and with a single key.
    struct Row {
        const char* what;
        const char* text;
        int anchor, caret;
        const char* clipboard;   // before; null: empty
        Key key;
        const char* result;
        int anchor_after, caret_after;
        const char* clipboard_after;
    };
    // "old" stands on the clipboard so that a copy which should do nothing can be told from one
    // that emptied it. The row with CR LF pastes 8 characters as 6 and puts the caret at 6, while
    // the clipboard itself keeps its original line ends.
    const Row rows[] = {
        { "Ctrl+C copies the selection", "03 0A FF", 3, 5, "old", K(Qt::Key_C, Ctrl), "03 0A FF", 3, 5, "0A" },
        { "Ctrl+Insert copies", "03 0A FF", 5, 3, "old", K(Qt::Key_Insert, Ctrl), "03 0A FF", 5, 3, "0A" },
        { "Ctrl+C without a selection", "03 0A FF", 4, 4, "old", K(Qt::Key_C, Ctrl), "03 0A FF", 4, 4, "old" },
        { "Ctrl+X cuts the selection", "03 0A FF", 3, 5, "old", K(Qt::Key_X, Ctrl), "03  FF", 3, 3, "0A" },
        { "Shift+Delete cuts", "03 0A FF", 3, 5, "old", K(Qt::Key_Delete, Shift), "03  FF", 3, 3, "0A" },
        { "Ctrl+X without a selection", "03 0A FF", 4, 4, "old", K(Qt::Key_X, Ctrl), "03 0A FF", 4, 4, "old" },
        { "Ctrl+V pastes at the caret", "03 FF", 3, 3, "0A ", K(Qt::Key_V, Ctrl), "03 0A FF", 6, 6, "0A " },
        { "Ctrl+V replaces the selection", "03 0A FF", 5, 3, "XY", K(Qt::Key_V, Ctrl), "03 XY FF", 5, 5, "XY" },
        { "Shift+Insert pastes", "03 FF", 3, 3, "0A ", K(Qt::Key_Insert, Shift), "03 0A FF", 6, 6, "0A " },
        { "pasted CR LF and CR become LF", "", 0, 0, "a\r\nb\rc\r\n", K(Qt::Key_V, Ctrl), "a\nb\nc\n", 6, 6,
          "a\r\nb\rc\r\n" },
        { "an empty clipboard pastes nothing", "03", 1, 1, nullptr, K(Qt::Key_V, Ctrl), "03", 1, 1, "" },
    };
    Shown s;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        s.view->Set_Text(U(r.text));
        Set_Selection(*s.view, r.anchor, r.caret);
        // Set after the text and selection but before the key, so the key finds exactly this
        // clipboard whatever the previous row left behind.
        Set_Clipboard(r.clipboard);
        Press(s.view, r.key);
        EXPECT_EQ(S(s.view->Text()), r.result);
        EXPECT_EQ(s.view->Anchor(), r.anchor_after);
        EXPECT_EQ(s.view->Caret(), r.caret_after);
        EXPECT_EQ(S(QGuiApplication::clipboard()->text()), r.clipboard_after);
    }
    // All of a text of several paragraphs, as the operator takes a log.
    s.view->Set_Text(U("01 02\n03 04\n"));
    // Put back to a known value, so the text checked below must come from this Ctrl+C. It must
    // hold plain '\n' breaks, not the paragraph separators that Qt's own selections carry.
    Set_Clipboard("old");
    Press(s.view, K(Qt::Key_A, Ctrl));
    Press(s.view, K(Qt::Key_C, Ctrl));
    EXPECT_EQ(S(QGuiApplication::clipboard()->text()), "01 02\n03 04\n");
}

// The editing keys reach the view even where the window has a shortcut for
// the same key, as they reach any text box.
TEST(Log_View, EditingKeysWinOverWindowShortcuts)
{
    Shown s;
    // Each row has exactly one key, because the loop below makes a window shortcut of the first
    // one. An unmodified Q types a lower-case "q".
    const std::vector<Key_Row> rows = {
        { "a letter", "ab", 1, 1, { K(Qt::Key_Q) }, "aqb", 2, 2 },
        { "Return", "ab", 1, 1, { K(Qt::Key_Return) }, "a\nb", 2, 2 },
        { "Backspace", "ab", 1, 1, { K(Qt::Key_Backspace) }, "b", 0, 0 },
        { "Delete", "ab", 1, 1, { K(Qt::Key_Delete) }, "a", 1, 1 },
        { "Home", "ab", 1, 1, { K(Qt::Key_Home) }, "ab", 0, 0 },
        { "Left", "ab", 1, 1, { K(Qt::Key_Left) }, "ab", 0, 0 },
        { "Shift+End", "ab", 1, 1, { K(Qt::Key_End, Shift) }, "ab", 1, 2 },
        { "Ctrl+Left", "03 0A", 4, 4, { K(Qt::Key_Left, Ctrl) }, "03 0A", 3, 3 },
        { "Ctrl+A", "ab", 1, 1, { K(Qt::Key_A, Ctrl) }, "ab", 0, 2 },
        { "Ctrl+V", "ab", 1, 1, { K(Qt::Key_V, Ctrl) }, "aPb", 2, 2 },
    };
    // Needed once before the loop, as no row here changes the clipboard; the paste row expects
    // this "P".
    Set_Clipboard("P");
    for (const Key_Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Key k = r.keys.front();
        // The action lives for one row: it goes at the end of the loop body, and its connection
        // with it, so shortcuts from earlier rows cannot interfere and the window never deletes
        // it.
        QAction action(s.window.get());
        action.setShortcut(QKeySequence(QKeyCombination(k.mods, k.key)));
        action.setShortcutContext(Qt::WindowShortcut);
        s.window->addAction(&action);
        int fired = 0;
        // Counts how often the shortcut wins. Qt first offers a key to the focused widget as a
        // shortcut override; if the widget does not accept it, the action fires and the key press
        // does not reach the text.
        QObject::connect(&action, &QAction::triggered, [&] { ++fired; });
        // The ordinary check proves that the key did its editing work; the counter after it proves
        // that the shortcut did not run as well.
        Check_Rows(s, { r });
        EXPECT_EQ(fired, 0);
        s.window->removeAction(&action);
    }
}

// Tab, Shift+Tab and Ctrl+Tab (with Shift, backwards) leave the view as
// they leave any control, and type nothing; a tab that comes as text (a
// paste, an input method, a layout's own character) is kept.
TEST(Log_View, TabKeysMoveTheFocusOn)
{
    Shown s;
    s.view->Set_Text(U("ab"));
    // Between the two letters, so that a tab typed by mistake would show in the text check, and
    // the tab sent as text later lands in the middle.
    s.view->Set_Caret(1);
    const Key forward[] = { K(Qt::Key_Tab), K(Qt::Key_Tab, Ctrl) };
    // Shift+Tab normally arrives as Key_Backtab. With Ctrl held the same press may come under
    // either key code, so both are tried.
    const Key backward[] = { K(Qt::Key_Backtab, Shift), K(Qt::Key_Tab, Ctrl_Shift), K(Qt::Key_Backtab, Ctrl_Shift) };
    for (const Key& k : forward) {
        SCOPED_TRACE(QKeySequence(QKeyCombination(k.mods, k.key)).toString().toStdString());
        // The key before moved the focus away, so the view has to get it back before the next one.
        s.view->setFocus();
        Press(s.view, k);
        EXPECT_TRUE(Pump_Until([&] { return QApplication::focusWidget() == s.other; }, Limit_Ms));
    }
    for (const Key& k : backward) {
        SCOPED_TRACE(QKeySequence(QKeyCombination(k.mods, k.key)).toString().toStdString());
        s.view->setFocus();
        Press(s.view, k);
        EXPECT_TRUE(Pump_Until([&] { return QApplication::focusWidget() == s.other; }, Limit_Ms));
    }
    EXPECT_EQ(S(s.view->Text()), "ab");
    s.view->setFocus();
    // The text is a tab but the key is not Key_Tab, which is what tells typed input from a wish to
    // leave the control. The caret is still at 1, hence "a\tb".
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, U("\t"));
    QApplication::sendEvent(s.view, &tab);
    EXPECT_EQ(S(s.view->Text()), "a\tb");
    EXPECT_EQ(QApplication::focusWidget(), s.view);
}

// A disabled view takes no keys: no typing, deleting, pasting or cutting.
TEST(Log_View, DisabledViewTakesNoKeys)
{
    Shown s;
    s.view->Set_Text(U("03 0A FF"));
    // With a selection in place, every editing key in the list would have something to remove or
    // replace if the view took it.
    Set_Selection(*s.view, 3, 5);
    Set_Clipboard("zz");
    s.view->setEnabled(false);
    for (const Key& k : { Type("x"), K(Qt::Key_Return), K(Qt::Key_Tab), K(Qt::Key_Backspace), K(Qt::Key_Delete),
                          K(Qt::Key_V, Ctrl), K(Qt::Key_X, Ctrl), K(Qt::Key_Backspace, Ctrl) })
        Press(s.view, k);
    EXPECT_EQ(S(s.view->Text()), "03 0A FF");
    // Ctrl+X must not reach the clipboard either; "0A" here would mean the view copied although it
    // kept its text.
    EXPECT_EQ(S(QGuiApplication::clipboard()->text()), "zz");
    // Enabled again, the same keys edit it.
    s.view->setEnabled(true);
    // Disabling a widget takes the focus from it, so the focus is given back before typing. The
    // selection has survived, which is why "x" replaces "0A" instead of being added to it.
    s.view->setFocus();
    Press(s.view, Type("x"));
    EXPECT_EQ(S(s.view->Text()), "03 x FF");
}

// The program's own calls: a new text, insertions, and the caret.
TEST(Log_View, ProgramSetsTextInsertsAndMovesTheCaret)
{
    Shown s;
    tk::Log_View& v = *s.view;
    v.Set_Text(U("abc"));
    // Moves the caret off 0 first; otherwise the zeros checked after the next Set_Text would prove
    // nothing.
    v.Set_Caret(2, false);
    v.Set_Text(U("03 0A FF"));
    EXPECT_EQ(v.Caret(), 0);
    EXPECT_EQ(v.Anchor(), 0);

    struct Row { const char* what; int anchor, caret; const char* insert; const char* result; int caret_after; };
    // The caret ends after the text as stored, not as passed in. "\r\nA\rB\n" is 6 characters but
    // is kept as 5, so from 8 the caret goes to 13. A backwards selection, 5 to 3, is replaced
    // like a forward one and leaves the caret at 4.
    const Row rows[] = {
        { "at the caret", 3, 3, "00 ", "03 00 0A FF", 6 },
        { "at the end", 8, 8, " 10", "03 0A FF 10", 11 },
        { "over a selection", 5, 3, "X", "03 X FF", 4 },
        { "an empty text deletes the selection", 3, 6, "", "03 FF", 3 },
        { "CR LF and CR become LF", 8, 8, "\r\nA\rB\n", "03 0A FF\nA\nB\n", 13 },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        v.Set_Text(U("03 0A FF"));
        Set_Selection(v, r.anchor, r.caret);
        v.Insert(U(r.insert));
        EXPECT_EQ(S(v.Text()), r.result);
        EXPECT_EQ(v.Caret(), r.caret_after);
        EXPECT_FALSE(v.Has_Selection());
    }

    v.Set_Text(U("03 0A FF"));
    // Positions outside the text are accepted and brought to its nearest end: -4 becomes 0 and 99
    // becomes 8, also when the move extends a selection.
    v.Set_Caret(-4);
    EXPECT_EQ(v.Caret(), 0);
    v.Set_Caret(99);
    EXPECT_EQ(v.Caret(), 8);
    EXPECT_FALSE(v.Has_Selection());
    v.Set_Caret(3);
    v.Set_Caret(99, true);
    EXPECT_EQ(v.Anchor(), 3);
    EXPECT_EQ(v.Caret(), 8);
    EXPECT_EQ(S(v.Selected_Text()), "0A FF");
    // The anchor stays at 3 while the caret passes over it to 1, so the selection is now
    // characters 1 and 2 of the text.
    v.Set_Caret(1, true);   // back over the anchor
    EXPECT_EQ(S(v.Selected_Text()), "3 ");
    v.Select_All();
    EXPECT_EQ(S(v.Selected_Text()), "03 0A FF");
}

// Lines wrap at the view's width, at spaces or, in a word longer than a
// line, anywhere; after a resize they wrap at the new width.
TEST(Log_View, LinesWrapAtTheViewWidth)
{
    const QString text = Log_Text();
    // The narrow view makes more words longer than a line, and each width is also where the other
    // one's view is resized to.
    for (QSize size : { QSize(169, 337), QSize(97, 337) }) {
        SCOPED_TRACE(std::to_string(size.width()) + " px");
        Shown s(size);
        tk::Log_View& v = *s.view;
        v.Set_Text(text);
        // Guards the check after it: a text that hardly wrapped would pass it without testing
        // anything.
        EXPECT_GT(v.Line_Count(), 20);
        EXPECT_EQ(Wrap_Faults(v), "");
        // As the log writes it, a few bytes at a time at the caret.
        v.Set_Text(QString());
        // The caret stays behind what was inserted, so the pieces join up without moving it. Three
        // characters are one whole byte at first, but the break after 75 characters shifts the
        // steps, and from there on pieces straddle words and paragraph ends.
        for (int i = 0; i < text.size(); i += 3)
            v.Insert(text.mid(i, 3));
        EXPECT_EQ(S(v.Text()), S(text));
        EXPECT_EQ(Wrap_Faults(v), "");
        // The lines are read straight after the resize with no refresh in between, so they must
        // already be those of the new width when asked for.
        v.resize(size.width() == 169 ? 97 : 169, size.height());
        EXPECT_EQ(Wrap_Faults(v), "");
        v.resize(size);
        EXPECT_EQ(Wrap_Faults(v), "");
    }
    // An empty text, and one ending a paragraph, still have a line to type on.
    Shown s;
    s.view->Set_Text(QString());
    ASSERT_EQ(s.view->Line_Count(), 1);
    EXPECT_EQ(s.view->Line_Start(0), 0);
    s.view->Set_Text(U("ab\n"));
    ASSERT_EQ(s.view->Line_Count(), 2);
    EXPECT_EQ(s.view->Line_Start(1), 3);
    // The position after the final line break belongs to the empty line it opens, not to the line
    // it closes.
    EXPECT_EQ(s.view->Line_Of(3), 1);
}

// The lines kept up to date edit by edit are those a fresh layout of the
// final text gives.
// Edits the program makes one after another, with nothing reading the lines
// in between (a stream between two frames), are laid out together; the lines
// still match a fresh layout of the text they leave.
TEST(Log_View, LinesAfterBatchesOfUnreadEditsMatchAFreshLayout)
{
    for (QSize size : { QSize(169, 337), QSize(97, 337) }) {
        SCOPED_TRACE(std::to_string(size.width()) + " px");
        // Two views of one size: the first gets the edits, the second gets the finished text whole
        // and serves as the measure.
        Shown edited(size), fresh(size);
        tk::Log_View& a = *edited.view;
        tk::Log_View& b = *fresh.view;
        // A fixed seed for each width, so a failure comes back with the same edits.
        std::mt19937 rng(977u + unsigned(size.width()));
        // A number from 0 up to but not including n, and 0 when n is not positive, so a remainder
        // by zero cannot happen.
        auto below = [&](int n) { return n <= 0 ? 0 : int(rng() % unsigned(n)); };
        // None of the pieces holds a carriage return, so the model can take them as they are.
        const QString pieces[] = { QStringLiteral("3 "), QStringLiteral("DATA(17)=65    "), QStringLiteral("\n"),
                                   QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), QStringLiteral("  "),
                                   QStringLiteral("4D D9 ") };
        // A plain string that receives the same edits as the view. It starts as two blanks, so
        // there is something to insert before from the first edit on.
        QString model = QStringLiteral("  ");
        a.Set_Text(model);
        for (int batch = 0; batch < 200; ++batch) {
            std::string edits;
            // One to eight edits before anything asks for lines; the range each one leaves changed
            // has to be merged correctly with those before it.
            for (int n = 1 + below(8); n > 0; --n) {
                const int len = int(model.size());
                // 0 to 2 insert at the end, 3 and 4 before the last two characters, 5 and 6
                // anywhere; 7 deletes up to 19 characters, 8 replaces as many with a piece, 9
                // deletes up to 599. Past 2500 characters the kind is fixed at 2, an append.
                const int kind = len > 2500 ? 2 : below(10);
                if (kind <= 6) {
                    // Mostly where a log grows: at its end, or before its last two blanks.
                    const int at = kind <= 2 ? len : kind <= 4 ? std::max(0, len - 2) : below(len + 1);
                    const QString& p = pieces[below(6)];
                    a.Set_Caret(at);
                    a.Insert(p);
                    model.insert(at, p);
                    edits += " +" + std::to_string(at);
                } else {
                    const int from = below(len + 1);
                    // Cut to the text's end so the model's replace gets a valid range. It may be
                    // empty, and then the edit is an insertion, or nothing at all for the kinds
                    // that delete.
                    const int to = std::min(len, from + below(kind == 9 ? 600 : 20));
                    Set_Selection(a, from, to);
                    const QString p = kind == 8 ? pieces[below(6)] : QString();
                    // An empty text deletes the selection, so a single call covers both replacing
                    // and deleting.
                    a.Insert(p);
                    model.replace(from, to - from, p);
                    edits += " [" + std::to_string(from) + "," + std::to_string(to) + ")";
                }
            }
            SCOPED_TRACE("batch " + std::to_string(batch) + ":" + edits);
            // The text comes first: had it gone wrong, a difference in the lines would say nothing
            // about the layout.
            ASSERT_EQ(S(a.Text()), S(model));
            b.Set_Text(model);
            ASSERT_EQ(Lines_Differ(a, b), "");
            // Five times for each width, after batches 39, 79, 119, 159 and 199. The comparison
            // moves the caret to 0, which does no harm, since each edit places it anew.
            if (batch % 40 == 39) {
                ASSERT_EQ(Screens_Differ(a, b), "");
            }
        }
    }
}

// Here the lines are read after every single edit, and keys take part besides the program's own
// calls. Each step changes the view and a plain string alike, then compares text, caret and lines.
TEST(Log_View, LinesAfterRandomEditsMatchAFreshLayout)
{
    for (QSize size : { QSize(169, 337), QSize(97, 337) }) {
        SCOPED_TRACE(std::to_string(size.width()) + " px");
        Shown edited(size), fresh(size);
        tk::Log_View& a = *edited.view;
        tk::Log_View& b = *fresh.view;
        std::mt19937 rng(20240611u + unsigned(size.width()));
        auto below = [&](int n) { return n <= 0 ? 0 : int(rng() % unsigned(n)); };
        // One to four fragments in a row: a long word of 5 to 40 characters, a line break in
        // either form, two blanks, a decimal number, or, for the seven remaining values, a
        // hexadecimal byte.
        auto piece = [&] {
            QString p;
            for (int n = 1 + below(4); n > 0; --n) {
                switch (below(12)) {
                case 0: p += QString(QStringLiteral("0123456789ABCDEFGHIJ0123456789abcdefghij")).left(5 + below(36)); break;
                case 1: p += QLatin1Char('\n'); break;
                case 2: p += QStringLiteral("\r\n"); break;
                case 3: p += QStringLiteral("  "); break;
                case 4: p += QString::number(below(70000)) + QLatin1Char(' '); break;
                default: p += QStringLiteral("%1 ").arg(below(256), 2, 16, QLatin1Char('0')).toUpper(); break;
                }
            }
            return p;
        };
        QString model;
        a.Set_Text(model);
        for (int step = 0; step < 300; ++step) {
            const int len = int(model.size());
            // 0 to 9 insert, 10 to 12 replace, 13 and 14 delete, 15 is Backspace, 16 Delete, 17
            // Ctrl+Backspace, 18 typing and 19 Enter.
            int kind = below(20);
            if (len > 2500)
                kind = 14;   // keep the text a log's size
            std::string edit;
            int caret = -1;   // where the caret must end; -1: not checked
            if (kind <= 9) {
                // Six of the ten inserting kinds pick a place anywhere; the other four append, as
                // a log does.
                const int at = kind <= 5 ? below(len + 1) : len;
                const QString p = piece();
                a.Set_Caret(at);
                a.Insert(p);
                QString n = p;
                // The view stores CR LF as a single '\n', so the model must too. A lone CR does
                // not occur in these pieces, which makes this one replacement enough.
                n.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                model.insert(at, n);
                // Counted from the converted text: inserting "41 \r\n" at 10 puts the caret at 14,
                // not 15.
                caret = at + int(n.size());
                edit = "insert " + S(p) + " at " + std::to_string(at);
            } else if (kind <= 14) {
                const int from = below(len + 1);
                // Replacements cover up to 11 characters. Deletions cover up to 29, or up to 399
                // once the text is longer than 1500, which brings it back down.
                const int to = std::min(len, from + below(kind <= 12 ? 12 : len > 1500 ? 400 : 30));
                const QString p = kind <= 12 ? piece() : QString();
                // Selected forwards or backwards by chance; the outcome must be the same, so the
                // expected caret does not depend on the direction.
                if (below(2))
                    Set_Selection(a, from, to);
                else
                    Set_Selection(a, to, from);
                a.Insert(p);
                QString n = p;
                n.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                model.replace(from, to - from, n);
                caret = from + int(n.size());
                edit = "replace [" + std::to_string(from) + ", " + std::to_string(to) + ") with " + S(p);
            } else if (kind == 15 || kind == 16) {
                const int at = below(len + 1);
                a.Set_Caret(at);
                Press(&a, K(kind == 15 ? Qt::Key_Backspace : Qt::Key_Delete));
                // Removing one unit is right here because the text of this test is plain ASCII;
                // with an emoji the key would take two.
                if (kind == 15 && at > 0)
                    model.remove(at - 1, 1);
                if (kind == 16 && at < len)
                    model.remove(at, 1);
                caret = kind == 15 ? std::max(0, at - 1) : at;
                edit = (kind == 15 ? "Backspace at " : "Delete at ") + std::to_string(at);
            } else if (kind == 17) {
                const int at = below(len + 1);
                a.Set_Caret(at);
                Press(&a, K(Qt::Key_Backspace, Ctrl));
                // How far the key deletes is left to the view and the model copies it. The check
                // keeps the count removed from going negative. The caret variable stays at -1, as
                // there is no independent value to compare it with.
                ASSERT_LE(a.Caret(), at);
                // Whatever went, it went from just before the caret.
                model.remove(a.Caret(), at - a.Caret());
                edit = "Ctrl+Backspace at " + std::to_string(at);
            } else {
                const int at = below(len + 1);
                a.Set_Caret(at);
                const bool enter = kind == 19;
                // Typed as four separate key clicks, so the view makes four small insertions and
                // the caret moves on by 4.
                Press(&a, enter ? K(Qt::Key_Return) : Type("7F 0"));
                model.insert(at, enter ? QStringLiteral("\n") : QStringLiteral("7F 0"));
                caret = at + (enter ? 1 : 4);
                edit = enter ? "Enter at " + std::to_string(at) : "type at " + std::to_string(at);
            }
            SCOPED_TRACE("step " + std::to_string(step) + ": " + edit);
            ASSERT_EQ(S(a.Text()), S(model));
            if (caret >= 0) {
                ASSERT_EQ(a.Caret(), caret);
            }
            // Given the whole text each time, so its lines owe nothing to the earlier steps.
            b.Set_Text(a.Text());
            ASSERT_EQ(Lines_Differ(a, b), "");
            if (step % 50 == 49) {
                ASSERT_EQ(Screens_Differ(a, b), "");
            }
        }
        // Makes sure that the random edits left a text of real size for the checks at the new
        // width.
        EXPECT_GT(a.Line_Count(), 30);
        // Laid out again at another width, they match too.
        const QSize other(size.width() == 169 ? 97 : 169, size.height());
        a.resize(other);
        b.resize(other);
        // Setting the text again after the resize makes the second view a fresh layout at the new
        // width, while the first one had to rewrap what it held.
        b.Set_Text(a.Text());
        EXPECT_EQ(Lines_Differ(a, b), "");
        EXPECT_EQ(Wrap_Faults(a), "");
        EXPECT_EQ(Screens_Differ(a, b), "");
    }
}

// The caret is drawn after the characters before it, each line one line
// height below the one before.
TEST(Log_View, CaretIsDrawnAfterTheCharactersBeforeIt)
{
    Shown s({ 169, 337 });
    tk::Log_View& v = *s.view;
    v.Set_Text(U("03 0A FF\nabc def ghi jkl mno pqr stu vwx yz 0123\n\nlast"));
    const QFontMetricsF fm(v.font());
    ASSERT_GT(v.Line_Count(), 4);
    const int lines = v.Line_Count();
    // The average distance between lines, from the first top to the last. More than four lines are
    // assured above, so the divisor is not zero. It holds as long as the text fits the view, since
    // scrolling in between would shift one of the two tops.
    const qreal pitch = qreal(Rect_At(v, v.Line_Start(lines - 1)).top() - Rect_At(v, 0).top()) / (lines - 1);
    const int top = Rect_At(v, 0).top();
    for (int line = 0; line < v.Line_Count(); ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        const int start = v.Line_Start(line);
        const QRect first = Rect_At(v, start);
        EXPECT_GE(first.center().x(), 0);
        EXPECT_LT(first.center().x(), 8);
        EXPECT_GT(first.height(), 0);
        // Averaged and reported positions are rounded differently, so a pixel either way is
        // accepted.
        EXPECT_NEAR(first.top(), top + line * pitch, 1);
        // Stops before the next line's start, which is drawn one line lower and would fail the
        // check of the top.
        for (int pos = start; pos <= Last_On_Line(v, line); ++pos) {
            const QRect r = Rect_At(v, pos);
            EXPECT_EQ(r.top(), first.top()) << "at " << pos;
            // The caret's distance from the line's start must equal the width of the characters
            // between. It is measured over the whole prefix, so small errors that add up along a
            // line show at its end.
            EXPECT_NEAR(r.center().x() - first.center().x(), fm.horizontalAdvance(v.Text().mid(start, pos - start)), 1.5)
                << "at " << pos;
        }
    }
    // Lines may be packed by the font's height or by its full line spacing; a pitch outside the
    // two means overlapping or loose lines.
    EXPECT_GE(pitch, fm.height() - 1);
    EXPECT_LE(pitch, fm.lineSpacing() + 1);
}

// Clicks, drags, Shift+clicks and double-clicks select what is drawn where
// the mouse is, on a scrolled view too.
TEST(Log_View, MouseSelectsWhereTheTextIsDrawn)
{
    Shown s({ 169, 337 });
    tk::Log_View& v = *s.view;
    QWidget* port = s.Port();
    v.Set_Text(U("03 0A FF\nabc def ghi jkl mno pqr stu vwx yz\nlast"));
    const int end_of_first = 8;

    struct Click_Row { const char* what; int pos; };
    for (const Click_Row& r : { Click_Row { "inside a word", 4 }, Click_Row { "at a line start", 0 },
                                Click_Row { "before a space", 2 }, Click_Row { "on the second paragraph", 13 },
                                Click_Row { "at the text end", int(v.Text().size()) } }) {
        SCOPED_TRACE(r.what);
        const QPoint at = Point_At(v, r.pos);
        // Point_At left the caret on the very position to be clicked. It is moved elsewhere, to 1
        // when the target is 0, so that the click has to do the work.
        v.Set_Caret(r.pos == 0 ? 1 : 0);
        Click(port, at);
        EXPECT_EQ(v.Caret(), r.pos);
        EXPECT_FALSE(v.Has_Selection());
    }
    {
        SCOPED_TRACE("right of a line's end");
        const QRect r = Rect_At(v, 0);
        v.Set_Caret(0);
        Click(port, { port->width() - 3, r.center().y() });
        EXPECT_EQ(v.Caret(), end_of_first);
    }
    {
        SCOPED_TRACE("below the text");
        v.Set_Caret(0);
        Click(port, { port->width() - 3, port->height() - 3 });
        // Below the last line the end of the text is meant, however far to the right or left the
        // mouse is.
        EXPECT_EQ(v.Caret(), v.Length());
    }
    {
        SCOPED_TRACE("drag");
        // Both points are found before the press, because finding one moves the caret and would
        // spoil the selection being dragged.
        const QPoint from = Point_At(v, 4), to = Point_At(v, 13);
        v.Set_Caret(0);
        Press_At(port, from);
        Drag_To(port, to);
        Release_At(port, to);
        EXPECT_EQ(v.Anchor(), 4);
        EXPECT_EQ(v.Caret(), 13);
        EXPECT_EQ(S(v.Selected_Text()), "A FF\nabc ");
    }
    {
        SCOPED_TRACE("drag backwards");
        const QPoint from = Point_At(v, 13), to = Point_At(v, 1);
        // The caret stands at 1 here, left by Point_At, so the anchor at 13 can come from nothing
        // but the press.
        Press_At(port, from);
        Drag_To(port, to);
        Release_At(port, to);
        EXPECT_EQ(v.Anchor(), 13);
        EXPECT_EQ(v.Caret(), 1);
    }
    {
        SCOPED_TRACE("Shift+click");
        const QPoint from = Point_At(v, 3), to = Point_At(v, 16);
        v.Set_Caret(0);
        Click(port, from);
        // The plain click plants the anchor at 3; the click with Shift must leave it there and
        // bring the caret to 16, on the next paragraph.
        Click(port, to, Qt::ShiftModifier);
        EXPECT_EQ(v.Anchor(), 3);
        EXPECT_EQ(v.Caret(), 16);
    }
    {
        SCOPED_TRACE("double-click");
        const QPoint on = Point_At(v, 14);   // in "def"
        v.Set_Caret(0);
        Double_Click(port, on);
        EXPECT_EQ(S(v.Selected_Text()), "def");
        // The word runs from 13 to 16, without the space after it.
        EXPECT_EQ(v.Selection_Start(), 13);
        EXPECT_EQ(v.Selection_End(), 16);
        // A third click right after takes the whole paragraph, over its
        // wrapped lines, with its line break.
        Click(port, on);
        EXPECT_EQ(S(v.Selected_Text()), "abc def ghi jkl mno pqr stu vwx yz\n");
    }
    {
        SCOPED_TRACE("a click on a scrolled view");
        QString many;
        for (int i = 0; i < 120; ++i)
            many += QStringLiteral("line %1\n").arg(i);
        v.Set_Text(many);
        v.Set_Caret(v.Length());
        v.Refresh_Now();
        const int top = v.First_Visible_Line();
        ASSERT_GT(top, 10);
        // Two lines below the top one, so it is in view already and measuring it does not scroll;
        // column 3 lies inside the word "line".
        const int target = v.Line_Start(top + 2) + 3;
        const QPoint at = Point_At(v, target);
        v.Set_Caret(v.Line_Start(top + 4));
        v.Refresh_Now();
        // If the caret moves had scrolled the view, the point found above would now lie on another
        // line.
        ASSERT_EQ(v.First_Visible_Line(), top);
        Click(port, at);
        EXPECT_EQ(v.Caret(), target);
        v.Refresh_Now();
        EXPECT_EQ(v.First_Visible_Line(), top);
    }
    {
        SCOPED_TRACE("dragging below the view scrolls on");
        v.Set_Caret(0);
        v.Refresh_Now();
        ASSERT_EQ(v.First_Visible_Line(), 0);
        const QPoint from = Point_At(v, 2);
        const QPoint below(from.x(), port->height() + 30);
        Press_At(port, from);
        Drag_To(port, below);
        // The mouse is not moved again, so the view must go on scrolling by itself while the
        // button is held outside it. The result is kept and checked after the release, so a
        // failure does not leave the button down.
        const bool scrolled = Pump_Until([&] { return v.First_Visible_Line() > 3; }, Limit_Ms);
        Release_At(port, below);
        EXPECT_TRUE(scrolled);
        EXPECT_EQ(v.Anchor(), 2);
        EXPECT_GT(v.Caret(), v.Line_Start(3));
    }
}

// Up and Down move between the wrapped lines of a paragraph to the nearest
// place under the caret; Home and End go to the ends of the line drawn.
TEST(Log_View, UpDownHomeEndFollowTheWrappedLines)
{
    Shown s({ 97, 337 });
    tk::Log_View& v = *s.view;
    v.Set_Text(U("aaa bbb cccc dd eeeee ff gggg hh iii jjjjj kk llll mmm nn oo ppppp"));
    const int lines = v.Line_Count();
    ASSERT_GE(lines, 4);
    // Moves the caret and drops the selection, like Rect_At; whoever calls it must set the caret
    // again before pressing a key.
    auto x_at = [&](int pos) { return Rect_At(v, pos).center().x(); };
    for (int line = 0; line < lines; ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        const int start = v.Line_Start(line);
        const int end = Last_On_Line(v, line);   // before the space it wraps at
        // No word in this text is longer than a line, so every line but the last wraps at a space,
        // and End has to stop before it.
        if (line + 1 < lines) {
            ASSERT_EQ(v.Text().at(end), QLatin1Char(' '));
        }
        v.Set_Caret(start + 1);
        Press(&v, K(Qt::Key_Home));
        EXPECT_EQ(v.Caret(), start);
        Press(&v, K(Qt::Key_End));
        EXPECT_EQ(v.Caret(), end);
        v.Set_Caret(start + 1);
        Press(&v, K(Qt::Key_End, Shift));
        // One character shorter than the line up to its end, as the selection starts at the line's
        // second position.
        EXPECT_EQ(S(v.Selected_Text()), S(v.Text().mid(start + 1, end - start - 1)));

        for (int dir : { +1, -1 }) {
            const int to = line + dir;
            if (to < 0 || to >= lines)
                continue;
            SCOPED_TRACE(dir > 0 ? "Down" : "Up");
            const int from = start + 2;
            const int x0 = x_at(from);
            // The least distance from the starting x to any caret place on the target line. It
            // starts out larger than any real distance, and the loop tries every position drawn on
            // that line.
            int best = 1 << 30;
            for (int p = v.Line_Start(to); p <= Last_On_Line(v, to); ++p)
                best = std::min(best, std::abs(x_at(p) - x0));
            // The measuring above has moved the caret, so it is put back before the key; this also
            // makes the column wanted start from here.
            v.Set_Caret(from);
            Press(&v, K(dir > 0 ? Qt::Key_Down : Qt::Key_Up));
            EXPECT_EQ(v.Line_Of(v.Caret()), to);
            // At most the least distance, so where two places are equally near either one will do.
            EXPECT_LE(std::abs(x_at(v.Caret()) - x0), best) << "caret at " << v.Caret();
        }
    }
}

// PageDown and PageUp move a view's height of lines; the view follows the
// caret, the scroll bar and the wheel; a new text starts at the top.
TEST(Log_View, ScrollingFollowsTheCaretTheBarAndTheWheel)
{
    Shown s({ 169, 337 });
    tk::Log_View& v = *s.view;
    QScrollBar* bar = v.verticalScrollBar();
    v.Set_Text(QString());
    v.Refresh_Now();
    EXPECT_TRUE(bar->isVisible());   // even with nothing to scroll

    QString many;
    for (int i = 0; i < 200; ++i)
        many += QStringLiteral("line %1\n").arg(i);
    v.Set_Text(many);
    v.Refresh_Now();
    // Measured unscrolled: line 20 is below the view in a taller font.
    const qreal pitch = (v.Position_Rect(v.Line_Start(20)).top() - v.Position_Rect(0).top()) / 20.0;
    ASSERT_GT(pitch, 0);
    // Whole lines only: 330 px at a pitch of 16 px give 20. The checks below leave a line or two
    // of play, because a page may keep part of the old view.
    const int page = int(v.viewport()->height() / pitch);   // lines in view

    Press(&v, K(Qt::Key_PageDown));
    v.Refresh_Now();
    EXPECT_GE(v.Line_Of(v.Caret()), page - 2);
    EXPECT_LE(v.Line_Of(v.Caret()), page + 1);
    EXPECT_GT(v.First_Visible_Line(), 0);
    EXPECT_TRUE(Caret_In_View(v));
    const int after_one = v.Caret();
    Press(&v, K(Qt::Key_PageDown, Shift));
    v.Refresh_Now();
    // The anchor must stay where the first PageDown left the caret; the second page is what gets
    // selected.
    EXPECT_EQ(v.Anchor(), after_one);
    EXPECT_GT(v.Line_Of(v.Caret()), v.Line_Of(after_one) + page / 2);
    EXPECT_TRUE(Caret_In_View(v));
    Press(&v, K(Qt::Key_PageUp));
    Press(&v, K(Qt::Key_PageUp));
    v.Refresh_Now();
    EXPECT_EQ(v.Line_Of(v.Caret()), 0);
    EXPECT_EQ(v.First_Visible_Line(), 0);

    Press(&v, K(Qt::Key_End, Ctrl));
    v.Refresh_Now();
    EXPECT_EQ(v.Caret(), v.Length());
    EXPECT_TRUE(Caret_In_View(v));
    EXPECT_EQ(bar->value(), bar->maximum());
    Press(&v, K(Qt::Key_Home, Ctrl));
    v.Refresh_Now();
    EXPECT_EQ(v.First_Visible_Line(), 0);
    EXPECT_EQ(bar->value(), 0);

    // The log grows at its end: the view follows, by itself a frame later.
    v.Set_Caret(v.Length());
    v.Refresh_Now();
    // No refresh is asked for here, unlike elsewhere in this test: the wait below has to see the
    // view catch up through the event loop alone.
    for (int i = 0; i < 40; ++i)
        v.Insert(QStringLiteral("more %1\n").arg(i));
    ASSERT_TRUE(Pump_Until([&] { return Caret_In_View(v); }, Limit_Ms));
    v.Set_Caret(v.Line_Start(5));
    ASSERT_TRUE(Pump_Until([&] { return Caret_In_View(v) && v.First_Visible_Line() <= 5; }, Limit_Ms));

    // Typing with the caret scrolled out of view brings it back.
    v.Set_Caret(v.Length());
    v.Refresh_Now();
    // Scrolling by the bar leaves the caret where it is, and the refresh after it must not pull
    // the view back; an edit may do that, as the typing below shows.
    bar->setValue(0);
    v.Refresh_Now();
    ASSERT_FALSE(Caret_In_View(v));
    Press(&v, Type("x"));
    v.Refresh_Now();
    EXPECT_TRUE(Caret_In_View(v));
    // Down from the last line in view scrolls one line on.
    v.Set_Caret(0);
    v.Refresh_Now();
    for (int i = 0; i < page + 2; ++i)
        Press(&v, K(Qt::Key_Down));
    v.Refresh_Now();
    EXPECT_EQ(v.Line_Of(v.Caret()), page + 2);
    EXPECT_TRUE(Caret_In_View(v));
    EXPECT_GT(v.First_Visible_Line(), 0);
    EXPECT_LE(v.First_Visible_Line(), 4);

    bar->setValue(bar->maximum());
    v.Refresh_Now();
    EXPECT_GE(v.First_Visible_Line(), v.Line_Count() - page - 1);
    bar->setValue(0);
    v.Refresh_Now();
    EXPECT_EQ(v.First_Visible_Line(), 0);

    const QPoint inside(20, 20);
    // One notch of an ordinary wheel, turned towards the user: 120 is Qt's step for it, and a
    // negative value scrolls down. There is no pixel distance, as with a mouse that is not a touch
    // pad.
    QWheelEvent wheel(QPointF(inside), QPointF(v.viewport()->mapToGlobal(inside)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v.viewport(), &wheel);
    v.Refresh_Now();
    EXPECT_GT(v.First_Visible_Line(), 0);

    // A new text is shown from its top.
    v.Set_Caret(v.Length());
    v.Refresh_Now();
    // The same text once more, so caret and bar must return to the top because a text was set, not
    // because it differed.
    v.Set_Text(many);
    v.Refresh_Now();
    EXPECT_EQ(v.Caret(), 0);
    EXPECT_EQ(v.First_Visible_Line(), 0);
    EXPECT_EQ(bar->value(), 0);
}

// The pixels the window holds for `w`, as last painted, the update
// requests sent first (grab() would paint it afresh).
QImage On_Screen(QWidget* w)
{
    // Paint requests wait in the event queue. They are sent first, or the window would still hold
    // the picture from before the last change.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QWidget* win = w->window();
    const QPoint at = w->mapTo(win, QPoint(0, 0));
    // Reads the window's own pixels at the widget's place in it, which is what shows whether a
    // repaint was left out.
    return win->screen()
        ->grabWindow(win->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The bar repaints only when its look changes, yet after every append,
// scroll move, drag, resize and state change it shows what a fresh bar with
// the same range, value, page step, pressed handle and mouse draws.
TEST(Log_View, ScrollBarShowsWhatAFreshBarDraws)
{
    Shown s({ 300, 337 });
    tk::Log_View& v = *s.view;
    QScrollBar* bar = v.verticalScrollBar();
    std::optional<QPoint> mouse;   // on the bar
    int steps = 0;
    // Puts every property that affects the look into a new bar, draws it, and compares that with
    // the real bar's pixels on the screen. An empty result means that they agree.
    auto differs = [&](const char* what) -> std::string {
        ++steps;
        v.Refresh_Now();
        // A child of the same window, so it inherits the same style settings and palette. It is
        // not shown, and it is destroyed on return, so no state is carried to the next step.
        tk::log_view::Log_Scroll_Bar fresh(s.window.get());
        fresh.resize(bar->size());
        fresh.setEnabled(bar->isEnabled());
        // The range goes before the value: a new bar ends at 99, and a value of 300 set first
        // would be cut down to that.
        fresh.setRange(bar->minimum(), bar->maximum());
        fresh.setPageStep(bar->pageStep());
        fresh.setValue(bar->value());
        fresh.setSliderDown(bar->isSliderDown());
        if (mouse) {
            // The real mouse is not over the new bar, so it is told by an event where the pointer
            // would be; otherwise it would draw its handle without the highlight.
            QHoverEvent hover(QEvent::HoverMove, *mouse, fresh.mapToGlobal(*mouse), *mouse);
            QApplication::sendEvent(&fresh, &hover);
        }
        // grab() paints this one from scratch, while the other picture is taken from the screen
        // without painting it afresh.
        const QImage want = fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage got = On_Screen(bar);
        const std::string where = std::string(what) + " (step " + std::to_string(steps) + ", range " +
                                  std::to_string(bar->maximum()) + ", value " + std::to_string(bar->value()) +
                                  ", page " + std::to_string(bar->pageStep()) + ")";
        if (got.size() != want.size())
            return where + ": sizes differ";
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if (got.pixel(x, y) != want.pixel(x, y))
                    return where + ": drawn differently at " + std::to_string(x) + ", " + std::to_string(y);
        return {};
    };
    // Every seventh line is a run of 90 equal letters that wraps over several lines, so the range
    // grows by uneven steps and not by one each time.
    auto append = [&](int i) {
        v.Set_Caret(v.Length());
        v.Insert(i % 7 == 3 ? QString(90, QChar(u'a' + i % 26)) + QStringLiteral("\n")
                            : QStringLiteral("%1 03 03 04 41 20 00 00\n").arg(i));
    };

    v.Set_Text(QString());
    ASSERT_EQ(differs("empty"), "");
    // The range grows from nothing through 500 additions while the handle shrinks, so steps that
    // change no pixel and steps that do both occur.
    for (int i = 0; i < 500; ++i) {
        append(i);
        ASSERT_EQ(differs("appended, the view at the end"), "");
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) {
        // Six ways of moving the bar in turn, ten times each: a jump, a single step, a page key,
        // the wheel, a jump to one end, and growth while scrolled away.
        switch (i % 6) {
        case 0:
            // The remainder is taken by one more than the maximum, so the very end can come up
            // too.
            bar->setValue(int(rng() % unsigned(bar->maximum() + 1)));
            break;
        case 1:
            bar->setValue(bar->value() + 1);
            break;
        case 2:
            Press(&v, K(i % 4 ? Qt::Key_PageUp : Qt::Key_PageDown));
            break;
        case 3: {
            const QPoint inside(20, 20);
            QWheelEvent wheel(QPointF(inside), QPointF(v.viewport()->mapToGlobal(inside)), QPoint(),
                              QPoint(0, i % 4 ? 120 : -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(v.viewport(), &wheel);
            break;
        }
        case 4:
            Press(&v, K(i % 4 ? Qt::Key_Home : Qt::Key_End, Ctrl));
            break;
        case 5: {
            // Appended to while scrolled away from the end: the range grows
            // under a handle that stays.
            const int top = bar->value();
            v.Insert(QStringLiteral("more\n"));
            v.Refresh_Now();
            // The insertion may have scrolled the view to its caret. The old value is put back,
            // leaving a longer range under an unmoved handle.
            bar->setValue(top);
            break;
        }
        }
        ASSERT_EQ(differs("scrolled"), "");
    }

    // The mouse onto the handle, which is pressed and dragged a pixel at a
    // time, let go and left.
    bar->setValue(bar->maximum() / 2);
    ASSERT_EQ(differs("before the drag"), "");
    // The style works out where the handle is from these options. They are filled in by hand,
    // since the scroll bar's own function for it is protected.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = opt.sliderValue = bar->value();
    opt.pageStep = bar->pageStep();
    opt.orientation = Qt::Vertical;
    const QPoint grip =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar).center();
    Drag_To(bar, grip);
    // From here on the fresh bar gets the pointer as well; the real one has been given it by the
    // mouse move.
    mouse = grip;
    ASSERT_EQ(differs("the mouse on the handle"), "");
    Press_At(bar, grip);
    // Makes sure that the press hit the handle and not the groove beside it, where it would page
    // instead and no drag would follow.
    ASSERT_TRUE(bar->isSliderDown());
    ASSERT_EQ(differs("pressed on the handle"), "");
    for (int dy = 1; dy <= 12; ++dy) {
        // Measured from the grip the pointer goes to +1, -2, +3 and so on to -12, so the handle
        // moves both ways, a little further each time.
        mouse = grip + QPoint(0, dy % 2 ? dy : -dy);
        Drag_To(bar, *mouse);
        ASSERT_EQ(differs("dragged"), "");
    }
    Release_At(bar, *mouse);
    // The mouse has to leave the bar as well as let go, or the real bar would keep its highlight
    // while the fresh one, with no pointer set, has none.
    Drag_To(v.viewport(), QPoint(20, 20));
    mouse.reset();
    ASSERT_EQ(differs("let go"), "");

    // Resized (a new page step), disabled and enabled, a short text and
    // growing again.
    v.resize(300, 200);
    ASSERT_EQ(differs("smaller"), "");
    v.resize(300, 337);
    ASSERT_EQ(differs("larger"), "");
    v.setEnabled(false);
    ASSERT_EQ(differs("disabled"), "");
    // The program may append while the view is disabled; the bar must follow in its disabled look.
    append(1);
    ASSERT_EQ(differs("disabled, appended"), "");
    v.setEnabled(true);
    ASSERT_EQ(differs("enabled"), "");
    // Nothing is left to scroll here, so the handle fills the bar, and the additions after it
    // start the range again from zero.
    v.Set_Text(QStringLiteral("one line\n"));
    ASSERT_EQ(differs("a short text"), "");
    for (int i = 0; i < 40; ++i) {
        append(i);
        ASSERT_EQ(differs("growing again"), "");
    }
}

// Centred, each line sits in the middle of the view, and a click still
// lands on the character drawn there.
TEST(Log_View, CentredLinesSitInTheMiddle)
{
    Shown s({ 169, 337 });
    tk::Log_View& v = *s.view;
    v.Set_Alignment(Qt::AlignHCenter);
    v.Set_Text(U("a\n03 0A FF\n\n1234 5678 9012 3456 7890 1234 5678"));
    // Comes after the alignment and the text are set, so a line added by an edit has to be centred
    // like those laid out at first.
    v.Insert(U("\nadded"));
    const QFontMetricsF fm(v.font());
    const qreal middle = v.viewport()->width() / 2.0;
    ASSERT_GT(v.Line_Count(), 5);
    for (int line = 0; line < v.Line_Count(); ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        const int start = v.Line_Start(line);
        QString shown = v.Text().mid(start, Line_End(v, line) - start);
        // A space the line wrapped at must not count, or the visible text would sit off the middle
        // by half its width.
        while (shown.endsWith(QLatin1Char(' ')))
            shown.chop(1);
        // The line's left edge plus half its measured width should be the middle of the viewport;
        // 3 px are allowed for margins and rounding.
        EXPECT_NEAR(Rect_At(v, start).center().x() + fm.horizontalAdvance(shown) / 2, middle, 3);
    }
    const int target = v.Line_Start(1) + 4;   // in "0A"
    const QPoint at = Point_At(v, target);
    v.Set_Caret(0);
    Click(s.Port(), at);
    EXPECT_EQ(v.Caret(), target);

    v.Set_Alignment(Qt::AlignLeft);
    v.Refresh_Now();
    for (int line = 0; line < v.Line_Count(); ++line)
        EXPECT_LT(Rect_At(v, v.Line_Start(line)).center().x(), 8) << "line " << line;
}

// The screen shows the text where its lines are and the selection in the
// highlight colour, over its characters only.
TEST(Log_View, PaintsTheTextAndTheSelection)
{
    Shown s({ 169, 337 });
    tk::Log_View& v = *s.view;
    const QColor base = v.viewport()->palette().color(QPalette::Base);
    // Which of the two highlight colours is painted depends on whether the window and the view are
    // active, so either one counts as a mark.
    const QColor marks[] = { v.palette().color(QPalette::Active, QPalette::Highlight),
                             v.palette().color(QPalette::Inactive, QPalette::Highlight) };
    auto is_mark = [&](QRgb c) { return c == marks[0].rgb() || c == marks[1].rgb(); };
    v.Set_Text(U("03 0A FF\n\nWW MM"));
    // Position 9 is the empty paragraph between the two breaks and 10 is the first "W". The places
    // are measured before the caret is set for the picture, since measuring moves it.
    const QRect line0 = Rect_At(v, 0), line1 = Rect_At(v, 9), line2 = Rect_At(v, 10);
    v.Set_Caret(0);

    auto picture = [&] {
        v.Refresh_Now();
        return v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Counts pixels that differ from the background in the rows of the band, over the picture's
    // full width; the band's own left edge and width play no part. The caret is left out with a
    // small margin.
    auto ink_in = [&](const QImage& img, QRect band, const QRect& skip) {
        int ink = 0;
        // The band below the text is given as tall as the whole picture and is cut here to the
        // rows that exist.
        band = band.intersected(img.rect());
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (!skip.adjusted(-2, -1, 2, 1).contains(x, y) && img.pixel(x, y) != base.rgb())
                    ++ink;
        return ink;
    };
    // A pixel is taken off the top and bottom, so that a neighbouring line touching the edge is
    // not counted as ink of this one.
    auto band = [&](const QRect& r) { return QRect(0, r.top() + 1, 1, r.height() - 2); };
    QImage img = picture();
    const QRect caret = v.Caret_Rect();
    EXPECT_GT(ink_in(img, band(line0), caret), 20);
    EXPECT_EQ(ink_in(img, band(line1), caret), 0);
    EXPECT_GT(ink_in(img, band(line2), caret), 20);
    // Nothing below the last line.
    EXPECT_EQ(ink_in(img, QRect(0, line2.bottom() + 2, 1, img.height()), caret), 0);

    Set_Selection(v, 3, 5);   // "0A"
    const int left = Rect_At(v, 3).center().x(), right = Rect_At(v, 5).center().x();
    // Finding the two edges dropped the selection, so it is made again before the picture is
    // taken.
    Set_Selection(v, 3, 5);
    img = picture();
    int marked = 0, astray = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (is_mark(img.pixel(x, y))) {
                ++marked;
                if (x < left - 1 || x > right + 1 || y < line0.top() - 1 || y > line0.bottom() + 1)
                    ++astray;
            }
    // The glyphs cover part of the highlight, so a third of the selected rectangle is enough; a
    // pixel of play at each edge allows for rounding.
    EXPECT_GT(marked, (right - left) * line0.height() / 3);
    EXPECT_EQ(astray, 0);
    // With the focus in another control, the selection stays and shows.
    s.other->setFocus();
    ASSERT_TRUE(Pump_Until([&] { return !v.hasFocus(); }));
    EXPECT_EQ(S(v.Selected_Text()), "0A");
    img = picture();
    marked = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            marked += is_mark(img.pixel(x, y));
    EXPECT_GT(marked, 0);
    s.view->setFocus();
    // Setting the caret without extending drops the selection, and after that not one highlighted
    // pixel may remain.
    v.Set_Caret(5);
    img = picture();
    marked = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            marked += is_mark(img.pixel(x, y));
    EXPECT_EQ(marked, 0);
}

// The right-click menu is Qt's own for an editable plain text box in the
// same state, and its items do what they say.
TEST(Log_View, ContextMenuIsTheStandardEditMenu)
{
    Shown s({ 169, 337 });
    tk::Log_View& v = *s.view;
    QPlainTextEdit reference;
    // With undo off, Undo and Redo are disabled in the reference's menu whatever was done to its
    // text.
    reference.setUndoRedoEnabled(false);

    struct State { const char* what; const char* text; int anchor, caret; const char* clipboard; };
    const State states[] = {
        { "empty, nothing to paste", "", 0, 0, nullptr },
        { "empty, text to paste", "", 0, 0, "x" },
        { "text, no selection", "03 0A FF", 4, 4, "x" },
        { "a selection, nothing to paste", "03 0A FF", 3, 5, nullptr },
        { "everything selected", "03 0A FF", 0, 8, "x" },
    };
    for (const State& st : states) {
        SCOPED_TRACE(st.what);
        v.Set_Text(U(st.text));
        Set_Selection(v, st.anchor, st.caret);
        reference.setPlainText(U(st.text));
        QTextCursor c = reference.textCursor();
        c.setPosition(st.anchor);
        c.setPosition(st.caret, QTextCursor::KeepAnchor);
        reference.setTextCursor(c);
        // Must come before the menus are made, because whether Paste is enabled is settled when
        // the reference's menu is created.
        Set_Clipboard(st.clipboard);
        // The caller owns the menu that comes back, and the same goes for the view's own below, so
        // both are held here and freed after each state.
        std::unique_ptr<QMenu> want(reference.createStandardContextMenu());
        std::unique_ptr<QMenu> got(v.Create_Context_Menu());
        ASSERT_TRUE(got);
        const auto wanted = want->actions(), have = got->actions();
        // The loop uses one index for both lists, so equal lengths have to be certain first.
        ASSERT_EQ(have.size(), wanted.size());
        for (int i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i) + " " + S(wanted[i]->text()));
            EXPECT_EQ(S(have[i]->text()), S(wanted[i]->text()));
            EXPECT_EQ(have[i]->isSeparator(), wanted[i]->isSeparator());
            EXPECT_EQ(have[i]->isEnabled(), wanted[i]->isEnabled());
            EXPECT_EQ(have[i]->isVisible(), wanted[i]->isVisible());
        }
    }

    // Each item, taken from a menu made for the state it is used in.
    auto item = [](QMenu* menu, const char* source) {
        const QString text = QCoreApplication::translate("QWidgetTextControl", source);
        for (QAction* a : menu->actions())
            if (a->text() == text || a->text().startsWith(text + QLatin1Char('\t')))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    struct Use { const char* what; const char* source; int anchor, caret; const char* clipboard; const char* result;
                 int anchor_after, caret_after; const char* clipboard_after; };
    // Delete differs from Cut just in the clipboard, which must still hold "x". Paste puts in 3
    // characters, the CR LF having become one, so the caret goes from 3 to 6.
    const Use uses[] = {
        { "Cut", "Cu&t", 3, 5, "x", "03  FF", 3, 3, "0A" },
        { "Copy", "&Copy", 5, 3, "x", "03 0A FF", 5, 3, "0A" },
        { "Paste", "&Paste", 3, 5, "a\r\nb", "03 a\nb FF", 6, 6, "a\r\nb" },
        { "Delete", "Delete", 3, 5, "x", "03  FF", 3, 3, "x" },
        { "Select All", "Select All", 4, 4, "x", "03 0A FF", 0, 8, "x" },
    };
    for (const Use& u : uses) {
        SCOPED_TRACE(u.what);
        v.Set_Text(U("03 0A FF"));
        Set_Selection(v, u.anchor, u.caret);
        Set_Clipboard(u.clipboard);
        std::unique_ptr<QMenu> menu(v.Create_Context_Menu());
        QAction* a = item(menu.get(), u.source);
        ASSERT_NE(a, nullptr);
        // Triggered without the menu being shown; opening it by the mouse is tested further down.
        a->trigger();
        EXPECT_EQ(S(v.Text()), u.result);
        EXPECT_EQ(v.Anchor(), u.anchor_after);
        EXPECT_EQ(v.Caret(), u.caret_after);
        EXPECT_EQ(S(QGuiApplication::clipboard()->text()), u.clipboard_after);
    }

    // A real right click on the selection opens the menu and keeps the
    // selection; clicking Copy in it copies.
    v.Set_Text(U("03 0A FF"));
    const QPoint on = Point_At(v, 4);
    // The point is taken before the selection is made, as finding it clears any selection.
    // Position 4 lies inside 3 to 5, so the right click falls on the selected text.
    Set_Selection(v, 3, 5);
    Set_Clipboard("x");
    bool clicked = false;
    QTimer poll;
    // A timer finds the menu once it has opened, and so works whether the right click returns at
    // once or waits in the menu's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Ticks before the menu is up do nothing, and neither do those after the one click on
        // Copy.
        if (!menu || clicked)
            return;
        EXPECT_EQ(v.Selection_Start(), 3);
        EXPECT_EQ(v.Selection_End(), 5);
        QAction* copy = item(menu, "&Copy");
        // Leaves just this function when it fails; the flag then stays false and the wait below
        // ends at its limit instead of hanging.
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->isEnabled());
        clicked = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    });
    poll.start(10);
    QTest::mouseClick(s.window->windowHandle(), Qt::RightButton, {}, s.Port()->mapTo(s.window.get(), on));
    // Both must hold: Copy was clicked and the popup has gone. The clipboard checked afterwards is
    // then the result of a finished action.
    EXPECT_TRUE(Pump_Until([&] { return clicked && !QApplication::activePopupWidget(); }, Limit_Ms));
    poll.stop();
    EXPECT_EQ(S(QGuiApplication::clipboard()->text()), "0A");
    EXPECT_EQ(v.Selection_Start(), 3);
    EXPECT_EQ(v.Selection_End(), 5);
    EXPECT_EQ(S(v.Text()), "03 0A FF");
}

// An input method's composition stays out of the text until committed, and
// is committed at the caret; its questions are answered about the caret.
TEST(Log_View, InputMethodCommitsAtTheCaretAndLearnsWhereItIs)
{
    Shown s({ 169, 337 });
    tk::Log_View& v = *s.view;
    EXPECT_TRUE(v.testAttribute(Qt::WA_InputMethodEnabled));
    v.Set_Text(U("ab\n03 0A FF"));
    // Just before "0A" on the second paragraph, so the position is counted over a line break.
    v.Set_Caret(6);

    // A composition still in progress: it has a preedit text and no commit, and so must not show
    // up in Text().
    QInputMethodEvent compose(U("liu"), {});
    QApplication::sendEvent(&v, &compose);
    EXPECT_EQ(S(v.Text()), "ab\n03 0A FF");
    QInputMethodEvent commit;
    commit.setCommitString(U("流量"));
    QApplication::sendEvent(&v, &commit);
    EXPECT_EQ(S(v.Text()), "ab\n03 流量0A FF");
    // Two characters committed at 6. What was composed before, "liu", leaves no trace in the
    // count.
    EXPECT_EQ(v.Caret(), 8);

    // A commit over a selection replaces it, as typing does: two characters go, one comes in, and
    // the caret ends at 9.
    Set_Selection(v, 8, 10);   // "0A"
    QInputMethodEvent over;
    over.setCommitString(U("高"));
    QApplication::sendEvent(&v, &over);
    EXPECT_EQ(S(v.Text()), "ab\n03 流量高 FF");
    EXPECT_EQ(v.Caret(), 9);

    v.Refresh_Now();
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImCursorRectangle);
    QApplication::sendEvent(&v, &query);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
    const QString around = query.value(Qt::ImSurroundingText).toString();
    const int at = query.value(Qt::ImCursorPosition).toInt();
    // The view may return just a part of its text as the surroundings, so the position is checked
    // against that part before it is used to find where the part lies.
    ASSERT_GE(at, 0);
    ASSERT_LE(at, around.size());
    // The surrounding text is the text about the caret, the position the
    // caret's place in it.
    EXPECT_EQ(S(v.Text().mid(v.Caret() - at, around.size())), S(around));
    EXPECT_TRUE(around.contains(U("流量高")));
    const QRect where = query.value(Qt::ImCursorRectangle).toRect();
    // The answer is in the widget's coordinates and Caret_Rect in the viewport's, so the
    // viewport's place inside the frame has to be added.
    const QRect caret = v.Caret_Rect().translated(v.viewport()->pos());
    EXPECT_NEAR(where.center().x(), caret.center().x(), 1);
    EXPECT_NEAR(where.top(), caret.top(), 1);
    EXPECT_NEAR(where.bottom(), caret.bottom(), 1);
}

// A screen reader finds a multi-line editable text: its text, caret and
// selection, each character where it is drawn, and it can move the caret.
TEST(Log_View, ScreenReadersReadTheTextCaretAndSelection)
{
    Shown s({ 169, 337 });
    tk::Log_View& v = *s.view;
    v.Set_Text(U("03 0A FF\n12"));
    v.Set_Caret(4);
    v.Refresh_Now();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&v);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_TRUE(a->state().multiLine);
    EXPECT_TRUE(a->state().editable);
    EXPECT_EQ(S(a->text(QAccessible::Value)), S(v.Text()));
    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr);
    // Eight characters, the line break and two more: the break counts as a character.
    EXPECT_EQ(t->characterCount(), 11);
    EXPECT_EQ(S(t->text(3, 5)), "0A");
    EXPECT_EQ(t->cursorPosition(), 4);
    EXPECT_EQ(t->selectionCount(), 0);

    // Selection number 0 is the single one there is, and the end offset is exclusive, so 3 and 5
    // mean "0A".
    t->setSelection(0, 3, 5);
    EXPECT_EQ(S(v.Selected_Text()), "0A");
    // Values that cannot be real offsets, so a call that leaves them untouched is noticed.
    int from = -1, to = -1;
    t->selection(0, &from, &to);
    EXPECT_EQ(from, 3);
    EXPECT_EQ(to, 5);
    EXPECT_EQ(t->selectionCount(), 1);

    for (int offset : { 0, 6, 9 }) {
        SCOPED_TRACE(offset);
        const QRect r = t->characterRect(offset);
        ASSERT_TRUE(r.isValid());
        // A pixel in from the character's left edge and half-way down: near the edge the offset
        // must still be this character's, so drawing and finding have to agree. Offsets 0, 6 and 9
        // cover a line's start, its middle and the second paragraph.
        EXPECT_EQ(t->offsetAtPoint(r.topLeft() + QPoint(1, r.height() / 2)), offset);
    }
    t->setCursorPosition(9);
    EXPECT_EQ(v.Caret(), 9);
    // Moving the caret through this interface must also drop the selection made above.
    EXPECT_EQ(t->selectionCount(), 0);
}
