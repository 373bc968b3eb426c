/*
 * Formats a search as text: a row of cells for one find, a progress line, a closing line and an
 * address field. Row_Cells builds on Verdict_Text and Parity_Text, while Progress_Text and
 * End_Text read their counts from the Search, which they leave unchanged.
 */
#include "find/Find_Text.h"

#include <algorithm>

namespace find {

QString Verdict_Text(const Find& f)
{
    switch (f.verdict) {
    case Verdict::Sound: return texts::Sound;
    case Verdict::Exception:
        return texts::Exception.arg(QStringLiteral("%1").arg(f.exception_code, 2, 16, QLatin1Char('0')).toUpper());
    case Verdict::Crc_Error: return texts::Crc_Error;
    case Verdict::Garbled: break;
    }
    return texts::Garbled;
}

QString Parity_Text(char parity)
{
    return parity == 'e' ? texts::Even : parity == 'o' ? texts::Odd : texts::None;
}

// The row has seven cells in a fixed order; a missing turnaround or value leaves its cell empty,
// so the later ones don't shift.
QStringList Row_Cells(const Find& f)
{
    QString turnaround;
    if (f.turnaround_ns)
        turnaround = texts::Turnaround.arg(double(*f.turnaround_ns) / 1e6, 0, 'f', 1);
    QString values;
    if (f.orders)
        values = texts::Orders.arg(readings::Value_Text(f.orders->abcd), readings::Value_Text(f.orders->cdab),
                                   readings::Value_Text(f.orders->badc), readings::Value_Text(f.orders->dcba));
    return {
        QStringLiteral("%1 (0x%2)").arg(f.address).arg(QString::number(f.address, 16).toUpper().rightJustified(2, QLatin1Char('0'))),
        QString::number(f.line.baud),
        Parity_Text(f.line.parity),
        QString::number(f.line.stop_bits),
        Verdict_Text(f),
        turnaround,
        values,
    };
}

namespace {

int Found_Count(const Search& s)
{
    // Entries whose verdict Is_Find rejects are not counted, so this can be less than the list's
    // size.
    return int(std::count_if(s.Finds().begin(), s.Finds().end(), [](const Find& f) { return Is_Find(f.verdict); }));
}

} // namespace

QString Progress_Text(const Search& s)
{
    const Line_Choice* line = s.Current_Line();
    // Rounded up to whole seconds: 1 ns left still shows 1.
    const int64_t seconds = (s.Time_Left_Ns() + 999'999'999) / 1'000'000'000;
    return texts::Running.arg(s.Probes_Done()).arg(s.Probes_Total()).arg(seconds)
        .arg(line ? Settings_Text(*line) : QString()).arg(s.Current_Address());
}

QString End_Text(const Search& s)
{
    return (s.Stopped() ? texts::Stopped : texts::Done).arg(s.Probes_Done()).arg(s.Probes_Total()).arg(Found_Count(s));
}

QString Address_Field_Text(int address)
{
    if (address < 10)
        return QString::number(address);
    // Hex from ten on: 10 gives "0A" and 16 gives "10". Below ten the digit is the same in both
    // bases.
    return QStringLiteral("%1").arg(address, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace find
