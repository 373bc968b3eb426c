#pragma once
// The trend's points: the accepted readings of the last two minutes, with
// gaps where a reading was refused, a reply did not come, the port closed
// or nothing was asked for a while.

#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace readings {

constexpr int64_t Trend_Span_Ms = 120'000;

// Two readings farther apart than this many times the usual spacing of the
// last few, and than the floor, are not joined: nothing was read between
// them. The floor keeps a busy event loop's hiccup at fast polling joined.
constexpr int Idle_Factor = 4;
constexpr int64_t Idle_Floor_Ms = 2000;
constexpr int Spacing_Count = 8;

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

// A box's text as a number, as the C locale reads it ("12.500",
// " -1.5e+07 "); none for anything else.
std::optional<double> Trend_Value(const QString& text);

class Trend_Data {
public:
    // A reading; a series without a value is a gap for it.
    void Add(const Trend_Point& point);
    void Add_Gap(int64_t ms);
    // Forgets what is older than the span before `now_ms`.
    void Trim(int64_t now_ms);

    const std::deque<Trend_Point>& Points() const { return points_; }
    // The span's minimum and maximum of one series, or of several: kept up
    // to date as points come and go, never a pass over the span.
    Range Range_Of(Series s) const;
    Range Range_Of_Shown() const;
    // Whether the last reading was a flow pair.
    bool Flow() const { return flow_; }

    // "最新 X，最小 Y，最大 Z" for what the last reading showed.
    QString Description() const;

private:
    int64_t Idle_After_Ms() const;
    void Note_Spacing(int64_t ms);

    struct Extreme {
        int64_t ms;
        double value;
    };
    void Note_Value(Series s, int64_t ms, double v);

    std::deque<Trend_Point> points_;
    // Per series, the readings that are still the least (or the most) of
    // everything after them: the fronts are the span's minimum and maximum.
    std::deque<Extreme> mins_[Series_Count], maxs_[Series_Count];
    bool flow_ = false;
    // The spacing of the last readings that followed one another, a ring.
    std::array<int64_t, Spacing_Count> spacings_ {};
    int spacings_known_ = 0;
    int spacing_next_ = 0;
};

} // namespace readings
