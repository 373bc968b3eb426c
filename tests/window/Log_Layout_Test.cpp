// The log view's layout on its own, without a widget: whatever edits it is
// told of, in whatever batches, its lines are those of the text laid out
// afresh, and they cover the text as its invariants say.
#include "platform/toolkit/log_view/Log_Layout.h"

#include <QFont>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace lv = platform::toolkit::log_view;

namespace {

lv::Wrap Narrow_Wrap()
{
    lv::Wrap w;
    w.font.setStyleStrategy(QFont::PreferNoShaping);
    w.option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    w.width = 120;
    w.line_height = 14;
    return w;
}

// What breaks the invariants, or nothing.
std::string Cover_Faults(const lv::Log_Layout& l, const QString& text)
{
    if (l.Count() < 1 || l.At(0).start != 0)
        return "the first line does not start the text";
    for (int i = 0; i < l.Count(); ++i) {
        const auto& line = l.At(i);
        const int end = line.start + line.length;
        if (i + 1 < l.Count() && l.At(i + 1).start != end)
            return "line " + std::to_string(i) + " does not end where the next starts";
        if (text.mid(line.start, line.length).indexOf(QLatin1Char('\n')) >= 0
            && text.at(end - 1) != QLatin1Char('\n'))
            return "line " + std::to_string(i) + " runs over a paragraph's end";
        if (line.height < 14)
            return "line " + std::to_string(i) + " is lower than the font";
    }
    const auto& last = l.At(l.Count() - 1);
    if (last.start + last.length != text.size())
        return "the last line does not end the text";
    if ((text.isEmpty() || text.endsWith(QLatin1Char('\n'))) && last.length != 0)
        return "no empty last line after a closing break";
    return {};
}

std::string Differ(const lv::Log_Layout& a, const lv::Log_Layout& b)
{
    if (a.Count() != b.Count())
        return "line counts " + std::to_string(a.Count()) + " and " + std::to_string(b.Count());
    for (int i = 0; i < a.Count(); ++i)
        if (a.At(i).start != b.At(i).start || a.At(i).length != b.At(i).length)
            return "line " + std::to_string(i) + " differs";
    return {};
}

} // namespace

TEST(Log_Layout, LinesAfterBatchesOfEditsMatchAFreshLayout)
{
    std::mt19937 random(19);
    const QString pieces[] = { QStringLiteral("03 "), QStringLiteral("0A FF "), QStringLiteral("\n"),
                               QStringLiteral("1234567890ABCDEF1234567890"), QStringLiteral("流量 "),
                               QStringLiteral("x"), QString(700, QLatin1Char('A')) };
    QString text;
    lv::Log_Layout layout(text);
    layout.Set_Wrap(Narrow_Wrap());
    ASSERT_EQ(Cover_Faults(layout, text), "");
    for (int round = 0; round < 300; ++round) {
        // A few edits between two looks at the lines, as a stream makes them.
        const int batch = std::uniform_int_distribution<int>(1, 6)(random);
        for (int k = 0; k < batch; ++k) {
            const int n = int(text.size());
            const int pos = std::uniform_int_distribution<int>(0, n)(random);
            const int removed = random() % 3 == 0 ? std::uniform_int_distribution<int>(0, std::min(40, n - pos))(random) : 0;
            const QString added = random() % 4 == 0 ? QString() : pieces[random() % std::size(pieces)];
            text.remove(pos, removed);
            text.insert(pos, added);
            layout.Note_Edit(pos, removed, int(added.size()));
        }
        if (text.size() > 6000) {
            text.remove(0, 3000);
            layout.Relayout_All();
        }
        layout.Catch_Up();
        ASSERT_FALSE(layout.Pending());
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(Cover_Faults(layout, text), "");
        QString copy = text;
        lv::Log_Layout fresh(copy);
        fresh.Set_Wrap(Narrow_Wrap());
        ASSERT_EQ(Differ(layout, fresh), "");
    }
}

// Where the caret stands at a line's end: before the space a line wraps
// at, at the next line's start for one wrapped inside a word, before the
// break that closes a paragraph.
TEST(Log_Layout, CaretEndsOfLines)
{
    const QString text = QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg\n") + QString(60, QLatin1Char('Z'));
    lv::Log_Layout layout(text);
    layout.Set_Wrap(Narrow_Wrap());
    ASSERT_GT(layout.Count(), 4);
    for (int i = 0; i < layout.Count(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const auto& l = layout.At(i);
        const int end = layout.Caret_End(i);
        const int after = l.start + l.length;
        if (i + 1 == layout.Count())
            EXPECT_EQ(end, int(text.size()));
        else if (text.at(after - 1) == QLatin1Char('\n'))
            EXPECT_EQ(end, after - 1);
        else if (text.at(after - 1) == QLatin1Char(' '))
            EXPECT_EQ(end, after - 1);
        else
            EXPECT_EQ(end, after);
        // A click past a wrapped line's end stays on it.
        EXPECT_EQ(layout.Line_Of(layout.Position_On(i, 1000)), i);
    }
}

namespace {

// The lines of a text as Qt lays out each paragraph, nothing skipped.
std::vector<lv::Log_Layout::Line> Qt_Lines(const QString& text, const lv::Wrap& w)
{
    std::vector<lv::Log_Layout::Line> lines;
    int p = 0;
    for (;;) {
        const int nl = int(text.indexOf(QLatin1Char('\n'), p));
        const int end = nl < 0 ? int(text.size()) : nl;
        if (end == p) {
            lines.push_back({ p, 0, w.line_height });
        } else {
            QTextLayout layout(text.mid(p, end - p), w.font, w.device);
            layout.setTextOption(w.option);
            layout.beginLayout();
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                lv::Log_Layout::Prepare(l, w.width);
                lines.push_back({ p + l.textStart(), l.textLength(), lv::Log_Layout::Height_Of(l) });
            }
            layout.endLayout();
        }
        if (nl < 0)
            return lines;
        lines.back().length += 1;
        p = nl + 1;
    }
}

} // namespace

// Laid out a window at a time, the lines are those Qt makes of each
// paragraph whole: same breaks in every font, size, width and wrap mode,
// same heights where the paragraph is plain ASCII. (Qt gives every line of
// a run of one script the height of the tallest face in the run, so beside
// a fallback font's glyphs a line's height depends on where the run was
// cut.)
TEST(Log_Layout, LinesAreThoseQtMakesOfEachParagraph)
{
    struct Face {
        const char* family;
        int pixels;
        bool bold, italic;
        qreal letter_spacing;
    };
    const Face faces[] = {
        { "", 12, false, false, 0 },
        { "Noto Sans CJK SC", 13, false, false, 0 },   // the operators' font: fractional advances
        { "WenQuanYi Micro Hei", 15, false, false, 0 },
        { "DejaVu Sans Mono", 11, false, false, 0 },
        { "DejaVu Serif", 17, true, true, 0 },          // kerning pairs
        { "DejaVu Sans", 9, false, false, 0 },
        { "DejaVu Sans", 12, false, false, 14 },        // spacing the font adds
    };
    const QTextOption::WrapMode modes[] = { QTextOption::WrapAtWordBoundaryOrAnywhere, QTextOption::WordWrap,
                                            QTextOption::WrapAnywhere, QTextOption::NoWrap };
    const qreal widths[] = { 1, 9, 40, 80.5, 153, 400 };
    std::mt19937 random(7);
    const QString pieces[] = { QStringLiteral("DATA(5)=65"), QStringLiteral("03 03 04 41 54 EA C4 C2 EC"),
                               QStringLiteral("AVAVAV To"), QStringLiteral("ffi fl"), QStringLiteral("WWWW"),
                               QStringLiteral("  "), QStringLiteral("流量"), QStringLiteral("é"), QStringLiteral("\t"),
                               QStringLiteral("\t\t\t\tx") };
    QString text;
    for (int i = 0; i < 400; ++i) {
        if (random() % 3 == 0) {
            text += pieces[random() % std::size(pieces)];
        } else {
            const int n = std::uniform_int_distribution<int>(0, 40)(random);
            for (int k = 0; k < n; ++k)
                text += QChar(char16_t(std::uniform_int_distribution<int>(0x20, 0x7E)(random)));
        }
        // Some paragraphs run over many windows of layout.
        if (random() % (i < 200 ? 2 : 40) == 0)
            text += QLatin1Char('\n');
    }
    for (const Face& face : faces) {
        for (const QTextOption::WrapMode mode : modes) {
            for (const qreal width : widths) {
                lv::Wrap w;
                w.font = QFont(QString::fromLatin1(face.family));
                w.font.setPixelSize(face.pixels);
                w.font.setBold(face.bold);
                w.font.setItalic(face.italic);
                w.font.setStyleStrategy(QFont::PreferNoShaping);
                if (face.letter_spacing != 0)
                    w.font.setLetterSpacing(QFont::AbsoluteSpacing, face.letter_spacing);
                w.option.setWrapMode(mode);
                w.width = width;
                w.line_height = lv::Log_Layout::Empty_Line_Height(w.font, nullptr);
                SCOPED_TRACE(std::string(face.family) + " " + std::to_string(face.pixels) + " px, mode "
                             + std::to_string(int(mode)) + ", width " + std::to_string(width));
                lv::Log_Layout layout(text);
                layout.Set_Wrap(w);
                const auto want = Qt_Lines(text, w);
                ASSERT_EQ(layout.Count(), int(want.size()));
                for (int i = 0; i < layout.Count(); ++i) {
                    const auto& got = layout.At(i);
                    const auto& qt = want[std::size_t(i)];
                    ASSERT_TRUE(got.start == qt.start && got.length == qt.length)
                        << "line " << i << " \"" << text.mid(qt.start, qt.length).toStdString() << "\": " << got.start
                        << "+" << got.length << ", Qt's " << qt.start << "+" << qt.length;
                    int from = int(text.lastIndexOf(QLatin1Char('\n'), qt.start - 1)) + 1;
                    int to = int(text.indexOf(QLatin1Char('\n'), qt.start));
                    const QString paragraph = text.mid(from, to < 0 ? -1 : to - from);
                    if (std::all_of(paragraph.begin(), paragraph.end(), [](QChar c) { return c.unicode() < 128; })) {
                        ASSERT_EQ(got.height, qt.height) << "line " << i;
                    }
                }
            }
        }
    }
}

// A log polled from a steady instrument repeats its lines; those found
// again without Qt's layout end where Qt ends them, whichever values come
// round again, in every font and width, laid out at once or as the text
// arrives.
TEST(Log_Layout, LinesFoundAgainEndWhereQtEndsThem)
{
    std::mt19937 random(11);
    // One reply's bytes as the logs write them, a few values changing.
    auto reply = [&](bool decimal) {
        const int bytes[] = { 3, 3, 4, 65, int(random() % 3) * 40, 0, int(random() % 2), int(random() % 4) * 60, 236 };
        QString s;
        for (int i = 0; i < 9; ++i)
            s += decimal ? QStringLiteral("DATA(%1)=%2    ").arg(i).arg(bytes[i])
                         : QStringLiteral("%1 ").arg(bytes[i], 0, 16).toUpper();
        return s;
    };
    const char* families[] = { "", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "DejaVu Sans Mono", "DejaVu Serif" };
    const qreal widths[] = { 30, 73, 90.5, 145, 203 };
    for (const char* family : families) {
        for (const qreal width : widths) {
            for (const bool decimal : { true, false }) {
                lv::Wrap w;
                w.font = QFont(QString::fromLatin1(family));
                w.font.setPixelSize(13);
                w.font.setStyleStrategy(QFont::PreferNoShaping);
                w.option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                w.width = width;
                w.line_height = lv::Log_Layout::Empty_Line_Height(w.font, nullptr);
                SCOPED_TRACE(std::string(family) + ", width " + std::to_string(width) + (decimal ? ", decimal" : ", hex"));
                // As the text arrives: a reply at a time, laid out between.
                QString text;
                lv::Log_Layout growing(text);
                growing.Set_Wrap(w);
                for (int i = 0; i < 120; ++i) {
                    const QString added = reply(decimal);
                    text += added;
                    growing.Note_Edit(int(text.size() - added.size()), 0, int(added.size()));
                    if (i % 3 == 0)
                        growing.Catch_Up();
                }
                growing.Catch_Up();
                // Where a line holds a whole value: in the narrower boxes
                // they are cut anywhere and none is kept.
                if (width >= 145) {
                    EXPECT_GT(growing.Found_Again(), 0);
                }
                const auto want = Qt_Lines(text, w);
                ASSERT_EQ(growing.Count(), int(want.size()));
                for (int i = 0; i < growing.Count(); ++i) {
                    const auto& got = growing.At(i);
                    const auto& qt = want[std::size_t(i)];
                    ASSERT_TRUE(got.start == qt.start && got.length == qt.length && got.height == qt.height)
                        << "line " << i << " \"" << text.mid(qt.start, qt.length).toStdString() << "\": " << got.start
                        << "+" << got.length << ", Qt's " << qt.start << "+" << qt.length;
                }
            }
        }
    }
}

// Nothing is found again where the font shapes its text or adds spacing:
// a glyph's advance may then depend on more than its neighbour.
TEST(Log_Layout, NoLinesFoundAgainWhereTheFontShapesOrSpaces)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("DATA(1)=3    DATA(2)=4    ");
    for (int k = 0; k < 2; ++k) {
        lv::Wrap w;
        if (k == 1) {
            w.font.setStyleStrategy(QFont::PreferNoShaping);
            w.font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        }
        w.option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        w.width = 80;
        w.line_height = lv::Log_Layout::Empty_Line_Height(w.font, nullptr);
        lv::Log_Layout layout(text);
        layout.Set_Wrap(w);
        EXPECT_EQ(layout.Found_Again(), 0) << k;
    }
}
