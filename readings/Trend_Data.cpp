#include "readings/Trend_Data.h"
#include "readings/Texts.h"

#include "platform/text/Text.h"

#include <algorithm>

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
    flow_ = point.value[int(Series::High)].has_value() || point.value[int(Series::Low)].has_value();
    points_.push_back(point);
    Trim(point.ms);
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
    while (!points_.empty() && points_.front().ms < now_ms - Trend_Span_Ms)
        points_.pop_front();
}

Range Trend_Data::Range_Of(Series s) const
{
    Range r;
    for (const auto& p : points_) {
        const auto& v = p.value[int(s)];
        if (!v)
            continue;
        r.min = r.any ? std::min(r.min, *v) : *v;
        r.max = r.any ? std::max(r.max, *v) : *v;
        r.any = true;
    }
    return r;
}

Range Trend_Data::Range_Of_Shown() const
{
    Range all;
    for (const Series s : { Series::Value, Series::High, Series::Low }) {
        const Range r = Range_Of(s);
        if (!r.any)
            continue;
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

} // namespace readings
