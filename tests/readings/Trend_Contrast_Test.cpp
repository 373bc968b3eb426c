// The trend under a light, two dark and a high-contrast desktop palette:
// every colour it draws with stands out from its background by at least
// 4.5:1, measured on the rendered picture.
#include "readings/Trend_Data.h"
#include "readings/Trend_View.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>

namespace {

using readings::Series;

double Luminance(QRgb c)
{
    auto linear = [](int v8) {
        const double v = v8 / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A palette given as the roles a theme file lists.
QPalette Palette_Of(std::initializer_list<std::pair<QPalette::ColorRole, const char*>> roles)
{
    QPalette p = QApplication::style()->standardPalette();
    for (const auto& [role, color] : roles)
        p.setColor(role, QColor(QString::fromLatin1(color)));
    return p;
}

struct Theme {
    const char* name;
    QPalette palette;
};

std::vector<Theme> Themes()
{
    using P = QPalette;
    return {
        { "light (the style's own)", QApplication::style()->standardPalette() },
        { "Adwaita-Dark", Palette_Of({ { P::Window, "#353535" }, { P::WindowText, "#eeeeec" }, { P::Base, "#2d2d2d" },
                                       { P::AlternateBase, "#353535" }, { P::Text, "#eeeeec" }, { P::Button, "#353535" },
                                       { P::ButtonText, "#eeeeec" }, { P::Light, "#4a4a4a" }, { P::Midlight, "#3e3e3e" },
                                       { P::Mid, "#262626" }, { P::Dark, "#1e1e1e" }, { P::Shadow, "#000000" },
                                       { P::Highlight, "#15539e" }, { P::HighlightedText, "#ffffff" },
                                       { P::Link, "#3584e4" } }) },
        // qt6ct's "darker" colour scheme.
        { "qt6ct darker", Palette_Of({ { P::WindowText, "#ffffff" }, { P::Button, "#424245" }, { P::Light, "#979797" },
                                       { P::Midlight, "#5e5c5b" }, { P::Dark, "#302f2e" }, { P::Mid, "#4a4947" },
                                       { P::Text, "#ffffff" }, { P::BrightText, "#ffffff" }, { P::ButtonText, "#ffffff" },
                                       { P::Base, "#3d3d3d" }, { P::Window, "#222020" }, { P::Shadow, "#e7e4e0" },
                                       { P::Highlight, "#12608a" }, { P::HighlightedText, "#f9f9f9" },
                                       { P::Link, "#0986d3" }, { P::AlternateBase, "#5c5b5a" } }) },
        { "high contrast", Palette_Of({ { P::Window, "#000000" }, { P::WindowText, "#ffffff" }, { P::Base, "#000000" },
                                        { P::AlternateBase, "#000000" }, { P::Text, "#ffffff" }, { P::Button, "#000000" },
                                        { P::ButtonText, "#ffffff" }, { P::Light, "#ffffff" }, { P::Midlight, "#ffffff" },
                                        { P::Mid, "#ffffff" }, { P::Dark, "#ffffff" }, { P::Highlight, "#1aebff" },
                                        { P::HighlightedText, "#000000" }, { P::Link, "#ffff00" } }) },
        // A theme whose text is itself too faint on its base.
        { "faint grey", Palette_Of({ { P::Base, "#d0d0d0" }, { P::Text, "#8a8a8a" }, { P::Window, "#d0d0d0" },
                                     { P::WindowText, "#8a8a8a" }, { P::Mid, "#c0c0c0" } }) },
    };
}

// Two minutes of readings, wavy so that no stretch of a curve lies along a
// pixel row: each stroke's middle is the pen's colour itself.
readings::Trend_Data Readings(bool flow)
{
    // On the trend's clock, ending now: the view's right edge is now.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    readings::Trend_Data data;
    for (int i = 0; i <= 230; ++i) {
        readings::Trend_Point p;
        p.ms = now - (230 - i) * 500;
        const double wave = std::sin(i / 9.0);
        if (flow) {
            p.value[int(Series::High)] = 80 + 15 * wave;
            p.value[int(Series::Low)] = 20 + 15 * wave;
        } else {
            p.value[int(Series::Value)] = 50 + 40 * wave;
        }
        data.Add(p);
    }
    return data;
}

// The trend drawn at three device pixels a pixel, so that a one-pixel pen
// covers whole device pixels in its middle.
QImage Render(const readings::Trend_Data& data)
{
    readings::Trend_View view(data);
    view.resize(600, readings::Trend_Height_Px);
    view.Show();
    QImage image(view.size() * 3, QImage::Format_RGB32);
    image.setDevicePixelRatio(3);
    image.fill(Qt::magenta);
    view.render(&image);
    return image;
}

// The colours the picture is drawn with: every colour that fills enough
// device pixels to be a stroke, a glyph's stem or a swatch rather than the
// blend at an edge; the background is the one at the corner.
struct Inks {
    QRgb background;
    std::map<QRgb, int> solid;
};

Inks Inks_Of(const QImage& image)
{
    std::map<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++count[image.pixel(x, y) | 0xFF000000u];
    Inks inks { image.pixel(0, 0) | 0xFF000000u, {} };
    // A curve or the labels fill thousands; an edge's blend a few hundred.
    constexpr int Solid_Pixels = 1000;
    for (const auto& [c, n] : count)
        if (n >= Solid_Pixels && c != inks.background)
            inks.solid[c] = n;
    return inks;
}

QString Hex(QRgb c) { return QColor(c).name(); }

class Trend_Contrast : public ::testing::Test {
protected:
    void SetUp() override { saved_ = QApplication::palette(); }
    void TearDown() override { QApplication::setPalette(saved_); }
    QPalette saved_;
};

TEST_F(Trend_Contrast, EveryInkStandsOutInEveryTheme)
{
    for (const Theme& theme : Themes()) {
        SCOPED_TRACE(theme.name);
        QApplication::setPalette(theme.palette);
        for (const bool flow : { false, true }) {
            SCOPED_TRACE(flow ? "flow pair" : "one value");
            const Inks inks = Inks_Of(Render(Readings(flow)));
            EXPECT_EQ(inks.background, theme.palette.color(QPalette::Base).rgb() | 0xFF000000u);
            // The frame and its labels, and one colour a curve.
            EXPECT_GE(inks.solid.size(), flow ? 3u : 2u) << "too few colours drawn";
            for (const auto& [ink, pixels] : inks.solid) {
                EXPECT_GE(Contrast(ink, inks.background), 4.5)
                    << Hex(ink).toStdString() << " (" << pixels << " px) on " << Hex(inks.background).toStdString();
            }
        }
        const Inks empty = Inks_Of(Render(readings::Trend_Data()));
        for (const auto& [ink, pixels] : empty.solid)
            EXPECT_GE(Contrast(ink, empty.background), 4.5) << Hex(ink).toStdString() << " on empty trend";
    }
}

// Where the theme leaves the hues readable, they are the trend's own.
TEST_F(Trend_Contrast, TheLightThemeKeepsTheCurvesOwnHues)
{
    QApplication::setPalette(QApplication::style()->standardPalette());
    const Inks one = Inks_Of(Render(Readings(false)));
    EXPECT_TRUE(one.solid.count(QColor(0, 90, 200).rgb())) << "the value's blue";
    const Inks pair = Inks_Of(Render(Readings(true)));
    EXPECT_TRUE(pair.solid.count(QColor(200, 60, 0).rgb())) << "the high's red";
    EXPECT_TRUE(pair.solid.count(QColor(0, 128, 56).rgb())) << "the low's green";
}

} // namespace
