#pragma once
// The trend's points: the accepted readings of the last two minutes, with
// gaps where a reading was refused, a reply did not come or the port closed.

#include <QString>

#include <cstdint>
#include <deque>
#include <optional>

namespace readings {

constexpr int64_t Trend_Span_Ms = 120'000;

// One series: the instantaneous value, or the high and the low of a flow pair.
enum class Series { Value, High, Low };
constexpr int Series_Count = 3;

struct Trend_Point {
    int64_t ms = 0;
    // Empty where that series has no reading at this time.
    std::optional<double> value[Series_Count];
    QString text[Series_Count];   // as the box shows it
};

struct Range {
    double min = 0;
    double max = 0;
    bool any = false;
};

class Trend_Data {
public:
    // A reading; a series without a value is a gap for it.
    void Add(const Trend_Point& point);
    void Add_Gap(int64_t ms);
    // Forgets what is older than the span before `now_ms`.
    void Trim(int64_t now_ms);

    const std::deque<Trend_Point>& Points() const { return points_; }
    // The span's minimum and maximum of one series, or of several.
    Range Range_Of(Series s) const;
    Range Range_Of_Shown() const;
    // Whether the last reading was a flow pair.
    bool Flow() const { return flow_; }
    bool Has(Series s) const { return Range_Of(s).any; }

    // "最新 X，最小 Y，最大 Z" for what the last reading showed.
    QString Description() const;

private:
    std::deque<Trend_Point> points_;
    bool flow_ = false;
};

} // namespace readings
