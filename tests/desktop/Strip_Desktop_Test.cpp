// The strip under the design as the display draws it: the byte orders line
// shows all four orders within the window's width, whatever the numbers.
#include "tests/support/Desktop_Fixture.h"

#include "readings/Readings.h"
#include "tests/support/Bytes.h"
#include "tests/support/Reference_Crc.h"

#include <QLabel>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace {

using Desktop_Strip = Desktop_Fixture;

float Big_Endian(const QByteArray& b, int a, int c, int d, int e)
{
    const uint32_t u = uint32_t(uint8_t(b[a])) << 24 | uint32_t(uint8_t(b[c])) << 16
        | uint32_t(uint8_t(b[d])) << 8 | uint8_t(b[e]);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

TEST_F(Desktop_Strip, ByteOrdersLineShowsAllFourOrdersWithinTheWindow)
{
    form->Start();
    ASSERT_TRUE(Wait_Exposed(form.get()));
    QLabel* line = form->readings->Orders_Line();
    ASSERT_TRUE(line);
    form->Command1_Click();
    ASSERT_TRUE(form->MSComm1.PortOpen());
    const char* patterns[] = {
        "00 00 41 48",   // short numbers: the full form
        "C2 F6 E9 79",   // three long ones
        "FE 7E FE 7E",   // near the largest a float holds, in every order
        "CB 18 96 7F",   // near ten million in one order, a NaN in another
    };
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        const QByteArray value = Hex(pattern);
        const QString before = line->text();
        com1->Read_Available();
        form->Command7_Click();
        ASSERT_EQ(com1->Read_Exactly(8, Limit_Ms).size(), 8);
        com1->Write(With_Crc(Bytes({ 3, 3, 4 }) + value));
        const float orders[] = { Big_Endian(value, 0, 1, 2, 3), Big_Endian(value, 2, 3, 0, 1),
                                 Big_Endian(value, 1, 0, 3, 2), Big_Endian(value, 3, 2, 1, 0) };
        ASSERT_TRUE(Pump_Until([&] { return line->text() != before; }, Limit_Ms)) << line->text().toStdString();
        Pump_For(300);
        const QString text = line->text();
        // Drawn whole: no wider than the label, which is as wide as the window.
        EXPECT_LE(line->width(), form->width());
        EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(text), line->contentsRect().width()) << text.toStdString();
        EXPECT_TRUE(Missing_Glyphs(text, line->font()).isEmpty()) << text.toStdString();
        // Each order names a number close to the float it stands for.
        const QRegularExpression shape(QStringLiteral("^字节序：ABCD (\\S+)  CDAB (\\S+)  BADC (\\S+)  DCBA (\\S+)$"));
        const auto m = shape.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        for (int i = 0; i < 4; ++i) {
            if (m.captured(i + 1) == QStringLiteral("—")) {
                EXPECT_FALSE(std::isfinite(orders[i])) << i;
                continue;
            }
            bool ok = false;
            const double shown = m.captured(i + 1).toDouble(&ok);
            ASSERT_TRUE(ok) << m.captured(i + 1).toStdString();
            EXPECT_LE(std::fabs(shown - double(orders[i])), std::max(0.0005, std::fabs(double(orders[i])) * 1e-3))
                << i << ": " << m.captured(i + 1).toStdString();
        }
    }
    // Short numbers keep the full form with three decimals.
    com1->Read_Available();
    form->Command7_Click();
    ASSERT_EQ(com1->Read_Exactly(8, Limit_Ms).size(), 8);
    com1->Write(With_Crc(Bytes({ 3, 3, 4 }) + Hex("00 00 41 48")));
    EXPECT_TRUE(Pump_Until([&] { return line->text() == QStringLiteral("字节序：ABCD 0.000  CDAB 12.500  BADC 0.000  DCBA 197632.000"); },
                           Limit_Ms))
        << line->text().toStdString();
}

} // namespace
