// The whole window on the screen's work area, at the scales and on the
// screens operators have: each case a private Xvfb of that size with a
// 32 px panel's work area, the real window in a program of its own at that
// QT_SCALE_FACTOR. The designed area never changes; the strip gives way.
#include "tests/support/Named_Row.h"
#include "platform/toolkit/Strip.h"
#include "tools/harness/Xvfb.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int Panel_Px = 32;        // logical, at the bottom of the screen
constexpr int Title_Bar_Px = 37;    // what a desktop's frame adds above the window
const QSize Designed { 606, 489 };  // 9090 x 7335 twips
constexpr int Full_Trend = 90;
constexpr int Trend_Min = 60;

struct Screen_Row : Named_Row {
    int width, height;
    double scale;
};

const Screen_Row Screens[] = {
    { { "s1366x768_100" }, 1366, 768, 1.0 },   { { "s1366x768_125" }, 1366, 768, 1.25 },
    { { "s1366x768_150" }, 1366, 768, 1.5 },   { { "s1366x768_200" }, 1366, 768, 2.0 },
    { { "s1920x1080_100" }, 1920, 1080, 1.0 }, { { "s1920x1080_125" }, 1920, 1080, 1.25 },
    { { "s1920x1080_150" }, 1920, 1080, 1.5 }, { { "s1920x1080_200" }, 1920, 1080, 2.0 },
    { { "s2560x1440_100" }, 2560, 1440, 1.0 }, { { "s2560x1440_125" }, 2560, 1440, 1.25 },
    { { "s2560x1440_150" }, 2560, 1440, 1.5 }, { { "s2560x1440_200" }, 2560, 1440, 2.0 },
};

// As a desktop's panel leaves it: the work area the window manager
// publishes on the root window, in the screen's own pixels.
bool Set_Work_Area(const QString& display, const QRect& area)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const char* atom_name = "_NET_WORKAREA";
    xcb_intern_atom_reply_t* atom
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(atom_name)), atom_name), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t value[4] = { uint32_t(area.x()), uint32_t(area.y()), uint32_t(area.width()),
                                uint32_t(area.height()) };
    const bool ok = atom != nullptr;
    if (ok)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 32, 4, value);
    std::free(atom);
    // A round trip: the property is set before the program starts.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return ok;
}

std::map<std::string, QList<int>> Parse(const QString& out)
{
    std::map<std::string, QList<int>> values;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '));
        QList<int> numbers;
        for (qsizetype i = 1; i < f.size(); ++i)
            numbers << qRound(f[i].toDouble());
        values[f[0].toStdString()] = numbers;
    }
    return values;
}

QRect Rect(const QList<int>& v) { return v.size() == 4 ? QRect(v[0], v[1], v[2], v[3]) : QRect(); }

class Window_Fit : public ::testing::TestWithParam<Screen_Row> {};

TEST_P(Window_Fit, DesignedAreaUnchangedStripGivesWayWindowOnTheWorkArea)
{
    const Screen_Row& r = GetParam();
    Xvfb_Server server;
    QString error;
    if (!server.Start(&error, QStringLiteral("%1x%2x24").arg(r.width).arg(r.height)))
        GTEST_SKIP() << "no private X server: " << error.toStdString();
    const int panel = int(std::lround(Panel_Px * r.scale));
    ASSERT_TRUE(Set_Work_Area(server.Display(), QRect(0, 0, r.width, r.height - panel)));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.Display());
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(r.scale));
    env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    env.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(FIT_PROBE), { shot });
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the probe hangs";
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << out.toStdString() << probe.readAllStandardError().toStdString();
    std::printf("%s", qPrintable(out));
    auto v = Parse(out);

    const QRect work = Rect(v["WORK"]), window = Rect(v["WINDOW"]), client = Rect(v["CLIENT"]);
    const QRect strip = Rect(v["STRIP"]);
    const int trend = v["TREND"].value(0), beside = v["BESIDE"].value(0);
    // The work area the panel leaves, in logical pixels.
    EXPECT_NEAR(work.height(), std::floor(r.height / r.scale) - Panel_Px, 1.0);
    EXPECT_EQ(client.size(), Designed);
    EXPECT_EQ(v["FIXED"].value(0), 1) << "the window keeps its size once shown";
    EXPECT_GE(trend, Trend_Min);
    EXPECT_LE(trend, Full_Trend);
    // The physical screen in the shot.
    EXPECT_EQ(v["SHOT"].value(0), r.width);

    const bool designed_fits = client.bottom() + 1 + Title_Bar_Px <= work.height()
        && client.width() <= work.width();
    if (designed_fits) {
        // Everything on the work area, the title bar a desktop adds included
        // (without a window manager the frame is the window itself).
        EXPECT_GE(window.top(), work.top()) << out.toStdString();
        EXPECT_LE(window.bottom() + Title_Bar_Px, work.bottom()) << out.toStdString();
        EXPECT_GE(window.left(), work.left());
        EXPECT_LE(window.right(), work.right());
        EXPECT_TRUE(strip.bottom() < window.height()) << out.toStdString();
    }
    if (beside) {
        EXPECT_EQ(strip.left(), client.right() + 1) << out.toStdString();
        EXPECT_EQ(window.height(), client.bottom() + 1) << "the strip stands no taller than the designed area";
    } else {
        // Below the designed area, within the bar's own margin.
        EXPECT_GT(strip.top(), client.bottom());
        EXPECT_LE(strip.top(), client.bottom() + 8) << out.toStdString();
        EXPECT_EQ(window.width(), Designed.width());
    }
    // Where the whole window fits as designed, nothing gave way. Its designed
    // height is the designed area's and the strip's, whose lines the fonts
    // decide (CJK fonts set them taller), so it is taken from what was shown:
    // the window below, and the trend's height that it gave up.
    if (!beside) {
        const int designed_height = window.height() + Full_Trend - trend;
        if (work.height() - Title_Bar_Px >= designed_height) {
            EXPECT_EQ(trend, Full_Trend) << out.toStdString();
        }
    }
    // Tab goes the same way wherever the strip stands.
    const QString chain = out.section(QStringLiteral("FOCUS "), 1, 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_FALSE(chain.isEmpty());
    static QString first_chain;
    if (first_chain.isEmpty())
        first_chain = chain;
    EXPECT_EQ(chain, first_chain);
    // The shot for a person to look at, when asked for.
    if (const QByteArray keep = qgetenv("KELMORA_FIT_SHOTS"); !keep.isEmpty())
        QFile::copy(shot, QFile::decodeName(keep) + QLatin1Char('/') + QLatin1String(r.name) + QStringLiteral(".png"));
}

INSTANTIATE_TEST_SUITE_P(Screens, Window_Fit, ::testing::ValuesIn(Screens), Row_Name);

// The rule alone: the trend first, then beside, never the designed area.
TEST(Strip_Fit_Rule, TrendShorterThenBesideThenAsShortAsReadable)
{
    namespace tk = platform::toolkit;
    const auto sizes = [](int room_w, int room_h) {
        return tk::Fit_Sizes { { room_w, room_h }, { 606, 697 }, 186, 489, Full_Trend, Trend_Min, 360 };
    };
    const struct {
        const char* what;
        tk::Fit_Sizes in;
        tk::Strip_Fit out;
    } rows[] = {
        { "room enough", sizes(1366, 697), { false, 0, 90, true } },
        { "30 px short: the trend gives them", sizes(1366, 667), { false, 0, 60, true } },
        { "31 px short and wide: beside", sizes(1366, 666), { true, 606, 90, true } },
        { "short and just wide enough", sizes(966, 520), { true, 360, 90, true } },
        { "short and narrow: as short as readable", sizes(965, 520), { false, 0, 60, false } },
        { "the designed area alone too tall", sizes(1366, 400), { true, 606, 90, false } },
    };
    for (const auto& r : rows)
        EXPECT_EQ(tk::Fit_Strip(r.in), r.out) << r.what;
}

} // namespace
