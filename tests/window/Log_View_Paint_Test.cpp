// Lines drawn from the pixels kept of them look exactly as lines drawn
// anew, in every state the view draws: wrapped, selected, with the caret,
// centred, disabled, in another palette, with glyphs reaching out of their
// boxes, while composing, after the log has grown and scrolled.
#include "tools/harness/Pump.h"
#include "platform/toolkit/Log_View.h"
#include "tests/window/Shown_Log_View.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tk = platform::toolkit;

namespace {

using log_view_test::Shown;

QString U(const char* s) { return QString::fromUtf8(s); }

// The caret shown steadily, so two pictures of one state are alike.
struct Steady_Caret {
    int was = QApplication::cursorFlashTime();
    Steady_Caret() { QApplication::setCursorFlashTime(0); }
    ~Steady_Caret() { QApplication::setCursorFlashTime(was); }
};


QImage Picture(tk::Log_View& v, bool keep)
{
    v.Keep_Drawn_Lines(keep);
    v.Refresh_Now();
    return v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::string Differ(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return "sizes differ";
    int n = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && n++ == 0)
                first = "at " + std::to_string(x) + ", " + std::to_string(y);
    return n ? std::to_string(n) + " pixels differ, the first " + first : std::string();
}

QString Decimal_Log(int replies, int from = 0)
{
    QString t;
    for (int r = from; r < from + replies; ++r)
        for (int i = 1; i <= 9; ++i)
            t += QStringLiteral("DATA(%1)=%2    \n").arg(i).arg(i < 5 ? 3 + i / 3 : (r * 2 + i) % 256);
    return t;
}

QString Hex_Log(int replies, int from = 0)
{
    QString t;
    for (int r = from; r < from + replies; ++r)
        t += QStringLiteral("03 03 04 42 %1 00 00 %2 %3 ").arg((200 + 2 * r) % 256, 2, 16, QLatin1Char('0'))
                 .arg((r * 37) % 256, 2, 16, QLatin1Char('0')).arg((r * 91) % 256, 2, 16, QLatin1Char('0')).toUpper();
    return t;
}

// As the window writes it: one paragraph, the box breaking it, a steady
// instrument's values coming round again.
QString Decimal_Stream(int replies, int from = 0)
{
    QString t;
    for (int r = from; r < from + replies; ++r)
        for (int i = 0; i < 9; ++i)
            t += QStringLiteral("DATA(%1)=%2    ").arg(i).arg(i < 5 ? 3 + i / 3 : (r % 3) * 40 + i);
    return t;
}

// The operators' CJK font, as the logs ask for it: its advances are
// fractional.
QFont Operators_Font()
{
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

struct Paint_Case {
    const char* what;
    QSize size;
    std::function<void(Shown&)> set_up;   // the state drawn
    std::function<void(Shown&)> grow;     // what arrives next
    bool kept = true;                     // lines are kept in this state
    bool found_again = false;             // some lines are laid out as before
};

} // namespace

TEST(Log_View_Paint, KeptLinesLookAsLinesDrawnAnew)
{
    const Steady_Caret steady;
    auto append = [](QString (*log)(int, int), int replies, int from) {
        return [=](Shown& s) {
            s.view->Set_Caret(s.view->Length());
            s.view->Insert(log(replies, from));
        };
    };
    const Paint_Case cases[] = {
        { "decimal lines, repeated and scrolled", { 169, 200 },
          [](Shown& s) { s.view->Set_Text(Decimal_Log(4)); s.view->Set_Caret(s.view->Length()); },
          append(Decimal_Log, 2, 4) },
        { "a wrapped hexadecimal paragraph", { 169, 200 },
          [](Shown& s) { s.view->Set_Text(Hex_Log(30)); s.view->Set_Caret(s.view->Length()); },
          append(Hex_Log, 5, 30) },
        { "a selection over three lines", { 169, 200 },
          [](Shown& s) {
              s.view->Set_Text(Decimal_Log(3));
              s.view->Set_Caret(20);
              s.view->Set_Caret(60, true);
          },
          [](Shown& s) { s.view->Set_Caret(5); s.view->Set_Caret(40, true); } },
        { "the caret without the focus", { 169, 200 },
          [](Shown& s) { s.view->Set_Text(Decimal_Log(3)); s.view->Set_Caret(30); s.other->setFocus(); },
          append(Decimal_Log, 1, 3) },
        { "centred lines", { 169, 200 },
          [](Shown& s) { s.view->Set_Alignment(Qt::AlignHCenter); s.view->Set_Text(Hex_Log(12) + U("\n") + Decimal_Log(2)); },
          append(Hex_Log, 3, 12) },
        // Its fractional advances place a centred line that counts its
        // trailing space apart from the same text in one that does not.
        { "centred lines in the operators' CJK font", { 169, 200 },
          [](Shown& s) {
              s.view->setFont(Operators_Font());
              s.view->Set_Alignment(Qt::AlignHCenter);
              s.view->Set_Text(Hex_Log(12) + U("\n") + Decimal_Log(2));
          },
          append(Hex_Log, 3, 12) },
        { "disabled", { 169, 200 },
          [](Shown& s) { s.view->Set_Text(Decimal_Log(3)); s.view->setEnabled(false); },
          append(Decimal_Log, 1, 3) },
        { "another palette", { 169, 200 },
          [](Shown& s) {
              QPalette p = s.view->palette();
              p.setColor(QPalette::Base, QColor(20, 30, 60));
              p.setColor(QPalette::Text, QColor(250, 200, 40));
              s.view->setPalette(p);
              s.view->Set_Text(Hex_Log(10));
          },
          [](Shown& s) {
              QPalette p = s.view->palette();
              p.setColor(QPalette::Text, QColor(90, 250, 90));
              s.view->setPalette(p);
          } },
        { "glyphs reaching out of their boxes", { 169, 200 },
          [](Shown& s) {
              s.view->Set_Text(U("DATA(1)=3\nA\u0301\u0301\u0301\u0301\u0301 g\u0323\u0323\u0323\u0323\nDATA(1)=3\n"
                                 "DATA(2)=3\n\u00c5\u030a\u030a\u030a\nDATA(2)=3\n"
                                 "q\u0325\u0325\u0325 y\u0333\u0333\u0333 j\u0331\u0331\u0331\nDATA(3)=4\n"));
          },
          [](Shown& s) { s.view->Set_Caret(s.view->Length()); s.view->Insert(U("DATA(1)=3\nDATA(2)=3\n")); } },
        { "composing at the caret", { 169, 200 },
          [](Shown& s) {
              s.view->Set_Text(Decimal_Log(2));
              s.view->Set_Caret(25);
              QInputMethodEvent compose(U("liu"), {});
              QApplication::sendEvent(s.view, &compose);
          },
          [](Shown& s) {
              QInputMethodEvent compose(U("liu4"), {});
              QApplication::sendEvent(s.view, &compose);
          } },
        // Lines found again by their text have no layout of their own until drawn.
        { "a stream of decimal values coming round again", { 169, 200 },
          [](Shown& s) { s.view->Set_Text(Decimal_Stream(12)); s.view->Set_Caret(s.view->Length()); },
          append(Decimal_Stream, 6, 12), true, true },
        { "the same in the operators' CJK font", { 169, 200 },
          [](Shown& s) {
              s.view->setFont(Operators_Font());
              s.view->Set_Text(Decimal_Stream(12));
              s.view->Set_Caret(s.view->Length());
          },
          append(Decimal_Stream, 6, 12), true, true },
        { "the same centred", { 169, 200 },
          [](Shown& s) {
              s.view->setFont(Operators_Font());
              s.view->Set_Alignment(Qt::AlignHCenter);
              s.view->Set_Text(Decimal_Stream(12));
          },
          append(Decimal_Stream, 6, 12), true, true },
        { "spaces and empty lines", { 169, 200 },
          [](Shown& s) { s.view->Set_Text(U("\n\n    \nDATA(1)=3    \n\n")); },
          append(Decimal_Log, 1, 0) },
        { "text written right to left", { 169, 200 },
          [](Shown& s) { s.view->Set_Text(U("DATA(1)=3\n\u05e9\u05dc\u05d5\u05dd 12 34\nDATA(1)=3\n")); },
          append(Decimal_Log, 1, 0), false },
    };
    for (const Paint_Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shown s(c.size);
        c.set_up(s);
        tk::Log_View& v = *s.view;
        const QImage fresh = Picture(v, false);
        const QImage made = Picture(v, true);
        EXPECT_EQ(Differ(fresh, made), "") << "lines kept as they are drawn";
        EXPECT_EQ(v.Kept_Lines() > 0, c.kept);
        const QImage copied = v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(Differ(fresh, copied), "") << "lines copied from what was kept";

        // What was kept before is drawn where the text has moved it.
        c.grow(s);
        const QImage after = Picture(v, true);
        for (int more = 0; more < 3; ++more) {
            v.Set_Caret(v.Length());
            v.Insert(Decimal_Log(1, more) + Hex_Log(1, more));
            v.Refresh_Now();
            v.viewport()->grab();
        }
        const QImage later = v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(Differ(Picture(v, false), later), "") << "after more text";
        if (c.found_again) {
            EXPECT_GT(v.Lines_Found_Again(), 0);
        }
        // The state before the last lines, drawn anew, matches what the
        // grown view drew from kept lines.
        Shown again(c.size);
        c.set_up(again);
        c.grow(again);
        EXPECT_EQ(Differ(Picture(*again.view, false), after), "") << "after the log grew";
    }
}
