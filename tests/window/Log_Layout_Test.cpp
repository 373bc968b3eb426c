// The log view's layout on its own, without a widget: whatever edits it is
// told of, in whatever batches, its lines are those of the text laid out
// afresh, and they cover the text as its invariants say.
#include "platform/toolkit/log_view/Log_Layout.h"

#include <QFont>
#include <gtest/gtest.h>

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
