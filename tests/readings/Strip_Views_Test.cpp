// The byte orders line and the trend through the real window, with the test
// as the instrument on a pseudo-terminal.
#include "tests/check/Check_Fixture.h"

#include "readings/Readings.h"
#include "readings/Trend_View.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>

namespace {

int64_t Steady_Ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The columns of the image where the instantaneous value's colour (a blue)
// shows, as runs of neighbouring columns.
std::vector<std::pair<int, int>> Curve_Columns(const QImage& image)
{
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        bool curve = false;
        for (int y = 0; y < image.height() && !curve; ++y) {
            const QColor c = image.pixelColor(x, y);
            curve = c.blue() - c.red() > 40 && c.blue() > c.green();
        }
        if (!curve)
            continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({ x, x });
    }
    return runs;
}

QByteArray Float_Reply(int unit, std::initializer_list<const char*> floats)
{
    QByteArray r = Bytes({ unit, 3, int(4 * floats.size()) });
    for (const char* f : floats)
        r += Hex(f);
    return With_Crc(r);
}

class Strip_Views : public Check_Fixture {
protected:
    readings::Readings& R() { return *form->readings; }

    void Exchange(const Fields& f, const QByteArray& reply)
    {
        const int64_t before = Ended();
        Send_Fields(f);
        Feed(reply);
        Await_End(before);
    }
};

TEST(Trend_Drawing, AnIdleSpellIsNotJoinedAndALoneReadingShows)
{
    // The right edge ahead of the clock, so the picture does not move.
    const int64_t end = Steady_Ms() + 60'000;
    auto polled = [](int64_t from_age, int64_t to_age) {
        std::vector<int64_t> ages;
        for (int64_t age = from_age; age > to_age; age -= 100)
            ages.push_back(age);
        return ages;
    };
    std::vector<int64_t> spells = polled(110'000, 100'000);
    spells.push_back(60'000);   // one request by hand between two idle spells
    for (const int64_t age : polled(20'000, 10'000))
        spells.push_back(age);
    struct Row {
        const char* what;
        std::vector<int64_t> ages;   // of the readings at the right edge, oldest first
        std::vector<bool> dots;      // what each run of drawn columns is, left to right
    };
    const Row rows[] = {
        { "polling", polled(110'000, 100'000), { false } },
        { "two idle spells around one reading", spells, { false, true, false } },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        readings::Trend_Data data;
        for (const int64_t age : r.ages) {
            readings::Trend_Point p;
            p.ms = end - age;
            p.value[int(readings::Series::Value)] = 1.0 + double(age % 700) / 700;
            p.text[int(readings::Series::Value)] = QStringLiteral("1.000");
            data.Add(p);
        }
        readings::Trend_View view(data);
        view.resize(600, readings::Trend_Height_Px);
        view.show();
        view.Show();
        const auto runs = Curve_Columns(view.grab().toImage());
        ASSERT_EQ(runs.size(), r.dots.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            // Ten seconds of polling is some 40 of the strip's columns.
            const int width = runs[i].second - runs[i].first + 1;
            if (r.dots[i])
                EXPECT_LE(width, 4) << i;
            else
                EXPECT_GE(width, 20) << i;
        }
    }
}

const Fields Flow_Pair { .reg_hi = "1", .reg_lo = "50", .count_lo = "4" };

TEST_F(Strip_Views, AbcdIsTheReadingTheWindowShows)
{
    struct Row {
        const char* what;
        Fields fields;
        std::initializer_list<const char*> floats;
        const char* line;   // how the byte orders line starts
        const char* box;    // what the reading's box then shows
        bool flow = false;
    };
    const Row rows[] = {
        { "a reading", {}, { "41 48 00 00" }, "字节序：ABCD 12.500  CDAB 0.000  BADC 197632.000  DCBA 0.000", "12.500" },
        // Finite, but refused for its leading byte: the box keeps the reading
        // before, which is not this reply's.
        { "a refused value", {}, { "7F 00 00 01" }, "字节序：ABCD —  CDAB 0.000  BADC 0.000  DCBA 0.000", "12.500" },
        { "a flow pair", Flow_Pair, { "C2 F6 E9 79", "41 48 00 00" }, "字节序：ABCD -123.456  CDAB ", "-123.456", true },
        { "a flow pair refused", Flow_Pair, { "FF 00 00 01", "41 48 00 00" }, "字节序：ABCD —  CDAB ", "-123.456",
          true },
    };
    QLabel* line = R().Orders_Line();
    ASSERT_TRUE(line);
    Open_Port();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Exchange(r.fields, Float_Reply(3, r.floats));
        const QString want = QString::fromUtf8(r.line);
        EXPECT_TRUE(Pump_Until([&] { return line->text().startsWith(want); }, Limit_Ms)) << line->text().toStdString();
        const auto& box = r.flow ? form->Text14 : form->Text13;
        EXPECT_EQ(box.Text().trimmed(), QString::fromUtf8(r.box));
    }
}

TEST_F(Strip_Views, TheTrendShowsItHasTheFocus)
{
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    readings::Trend_View* trend = R().Trend_Widget();
    QPushButton* record = R().Record_Button();
    ASSERT_TRUE(trend && record);
    Open_Port();
    struct Row {
        const char* what;
        const char* value;         // the reply's first float; null: none
        const char* description;   // of the trend then
    };
    const Row rows[] = {
        { "no readings yet", nullptr, "无读数" },
        { "a reading", "41 48 00 00", "最新 12.500，最小 12.500，最大 12.500" },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.value)
            Exchange({}, Float_Reply(3, { r.value }));
        const QString want = QString::fromUtf8(r.description);
        ASSERT_TRUE(Pump_Until([&] { return trend->accessibleDescription() == want; }, Limit_Ms))
            << trend->accessibleDescription().toStdString();
        record->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(record->hasFocus());
        const QImage without = trend->grab().toImage();

        // The trend comes next in the tab order, and is drawn again.
        const int paints = trend->Paints();
        QTest::keyClick(record, Qt::Key_Tab);
        ASSERT_TRUE(trend->hasFocus());
        ASSERT_TRUE(Pump_Until([&] { return trend->Paints() > paints; }, Limit_Ms));
        const QImage with = trend->grab().toImage();
        QTest::keyClick(trend, Qt::Key_Backtab);
        ASSERT_TRUE(record->hasFocus());
        EXPECT_EQ(trend->grab().toImage(), without) << "the mark goes with the focus";

        // The mark goes round the whole strip: on each edge, some way along it.
        ASSERT_EQ(with.size(), without.size());
        const int w = with.width(), h = with.height();
        auto changed = [&](int x, int y) { return with.pixel(x, y) != without.pixel(x, y); };
        auto edge_changed = [&](bool vertical, int at) {
            int n = 0;
            for (int i = 0; i < (vertical ? h : w); ++i) {
                for (int d = 0; d < 3; ++d)
                    n += vertical ? changed(std::abs(at - d), i) : changed(i, std::abs(at - d));
            }
            return n;
        };
        EXPECT_GE(edge_changed(false, 0), w / 2) << "top";
        EXPECT_GE(edge_changed(false, h - 1), w / 2) << "bottom";
        EXPECT_GE(edge_changed(true, 0), h / 2) << "left";
        EXPECT_GE(edge_changed(true, w - 1), h / 2) << "right";
    }
}

} // namespace
