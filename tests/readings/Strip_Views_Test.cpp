// The byte orders line and the trend through the real window, with the test
// as the instrument on a pseudo-terminal.
#include "tests/check/Check_Fixture.h"

#include "readings/Readings.h"
#include "readings/Trend_View.h"

#include <QLabel>

namespace {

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

} // namespace
