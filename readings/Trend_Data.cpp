/*
 * Keeps the latest stretch of readings for a trend and answers for their range and description.
 * Add is the way in: it marks a pause with a gap, stores the point, notes each value and trims
 * what is too old. For each series two ordered queues keep the lowest and the highest value at
 * their front, so Range_Of needs no search. Times are expected in rising order, as trimming looks
 * only at the front.
 */
#include "readings/Trend_Data.h"
#include "readings/Texts.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace readings {

namespace {

bool Is_Gap(const Trend_Point& p)
{
    return std::none_of(std::begin(p.value), std::end(p.value), [](const auto& v) { return v.has_value(); });
}

} // namespace

void Trend_Data::Add(const Trend_Point& point)
{
    if (Is_Gap(point)) {
        Add_Gap(point.ms);
        return;
    }
    if (!points_.empty() && !Is_Gap(points_.back())) {
        const int64_t since = point.ms - points_.back().ms;
        // Taken before this spacing is noted, so a long pause is not measured against itself.
        const int64_t idle_after = Idle_After_Ms();
        // Counted even when idle, so a new polling rate is learnt.
        Note_Spacing(since);
        if (since > idle_after) {
            Trend_Point gap;
            // The gap goes where the wait ran out, not at the new point: with a limit of 3000, a
            // last point at 10,000 and a new one at 15,000, it stands at 13,000.
            gap.ms = points_.back().ms + idle_after;
            points_.push_back(gap);
        }
    }
    // Follows the newest reading; gaps leave it as it was, so Description keeps its form through a
    // pause.
    flow_ = point.value[int(Series::High)].has_value() || point.value[int(Series::Low)].has_value();
    points_.push_back(point);
    for (int s = 0; s < Series_Count; ++s) {
        if (point.value[s])
            Note_Value(Series(s), point.ms, *point.value[s]);
    }
    Trim(point.ms);
}

void Trend_Data::Note_Value(Series s, int64_t ms, double v)
{
    // A NaN has no place on a scale, and would break the order kept here.
    if (!std::isfinite(v))
        return;
    // A new value drops those at the back that it makes pointless, as it is as low and lasts
    // longer. After 5, 3, 4 the lows are 3, 4 and the highs 5, 4; when 3 grows too old, 4 is the
    // lowest without a search.
    auto& mins = mins_[int(s)];
    while (!mins.empty() && mins.back().value >= v)
        mins.pop_back();
    mins.push_back({ ms, v });
    auto& maxs = maxs_[int(s)];
    while (!maxs.empty() && maxs.back().value <= v)
        maxs.pop_back();
    maxs.push_back({ ms, v });
}

int64_t Trend_Data::Idle_After_Ms() const
{
    if (spacings_known_ == 0)
        return Idle_Floor_Ms;
    // The median: one long pause among them does not stretch the rule.
    std::array<int64_t, Spacing_Count> known = spacings_;
    // Only the first spacings_known_ places are filled, so the sort stops there. It works on a
    // copy, because the ring's own order says which spacing is replaced next. Of 100, 100, 200 and
    // 900 it picks 200, the upper middle.
    const auto middle = known.begin() + spacings_known_ / 2;
    std::nth_element(known.begin(), middle, known.begin() + spacings_known_);
    return std::max(Idle_Floor_Ms, Idle_Factor * *middle);
}

void Trend_Data::Note_Spacing(int64_t ms)
{
    // A time that went backwards says nothing about the polling rate.
    if (ms < 0)
        return;
    spacings_[spacing_next_] = ms;
    spacing_next_ = (spacing_next_ + 1) % Spacing_Count;
    spacings_known_ = std::min(spacings_known_ + 1, Spacing_Count);
}

void Trend_Data::Add_Gap(int64_t ms)
{
    // One gap stands for a run of them.
    if (!points_.empty() && Is_Gap(points_.back()))
        return;
    Trend_Point gap;
    gap.ms = ms;
    points_.push_back(gap);
    Trim(ms);
}

void Trend_Data::Trim(int64_t now_ms)
{
    // A point exactly Trend_Span_Ms old is kept.
    const int64_t oldest = now_ms - Trend_Span_Ms;
    while (!points_.empty() && points_.front().ms < oldest)
        points_.pop_front();
    for (int s = 0; s < Series_Count; ++s) {
        while (!mins_[s].empty() && mins_[s].front().ms < oldest)
            mins_[s].pop_front();
        while (!maxs_[s].empty() && maxs_[s].front().ms < oldest)
            maxs_[s].pop_front();
    }
}

Range Trend_Data::Range_Of(Series s) const
{
    Range r;
    // Looking at one queue is enough: each noted value ends up at the back of both with the same
    // time, so they run empty together.
    if (mins_[int(s)].empty())
        return r;
    r.min = mins_[int(s)].front().value;
    r.max = maxs_[int(s)].front().value;
    r.any = true;
    return r;
}

Range Trend_Data::Range_Of_Shown() const
{
    Range all;
    for (const Series s : { Series::Value, Series::High, Series::Low }) {
        const Range r = Range_Of(s);
        if (!r.any)
            continue;
        // Until a series has been taken, `all` holds no real bounds, so the first one replaces
        // them instead of being compared.
        all.min = all.any ? std::min(all.min, r.min) : r.min;
        all.max = all.any ? std::max(all.max, r.max) : r.max;
        all.any = true;
    }
    return all;
}

QString Trend_Data::Description() const
{
    auto describe = [&](Series s) -> QString {
        const Range r = Range_Of(s);
        if (!r.any)
            return texts::Trend_Empty;
        QString latest;
        // Goes back from the newest point, past gaps and points without this series, to the last
        // text shown for it.
        for (auto p = points_.rbegin(); p != points_.rend() && latest.isEmpty(); ++p) {
            if (p->value[int(s)])
                latest = p->text[int(s)];
        }
        using platform::text::Float_To_Text;
        return texts::Trend_Description.arg(latest, Float_To_Text(float(r.min)), Float_To_Text(float(r.max)));
    };
    if (flow_)
        return texts::Trend_Flow_Description.arg(describe(Series::High), describe(Series::Low));
    return describe(Series::Value);
}

std::optional<double> Trend_Value(const QString& text)
{
    // The boxes hold plain numbers ("12.500", "-1.5e+07"): read from their
    // ASCII bytes, as the C locale reads them. QString::toDouble costs
    // thousands of instructions a reading; this, a few hundred.
    char ascii[64];
    int n = 0;
    for (const QChar c : text) {
        // Spaces are skipped only before the first character; one further in is stored and makes
        // the parse stop short, so "12 5" is refused.
        if (c.isSpace() && n == 0)
            continue;
        if (c.unicode() >= 0x80 || n == int(sizeof ascii))
            return std::nullopt;
        ascii[n++] = char(c.unicode());
    }
    while (n > 0 && (ascii[n - 1] == ' ' || ascii[n - 1] == '\t'))
        --n;
    const char* first = ascii;
    // std::from_chars takes a minus but not a plus.
    if (n > 0 && *first == '+')
        ++first;
    double v = 0;
    const auto [end, err] = std::from_chars(first, ascii + n, v);
    // The whole text has to be the number: "12.5x" stops at the x and gives nothing, and so does
    // an empty text.
    if (err != std::errc() || end != ascii + n || first == ascii + n)
        return std::nullopt;
    return v;
}

} // namespace readings
