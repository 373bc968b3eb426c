#pragma once
// The check line's texts.

#include "check/Reply_Check.h"

#include <QString>

namespace check {

// "正常", "CRC错误", "异常 02 非法数据地址", ...
QString Verdict_Text(const Judgement& j);

// What a screen reader calls the line.
QString Line_Name();

// Milliseconds with one decimal: "12.3".
QString Ms_Text(int64_t ns);

// The last transaction, the response times of sound replies, the counters:
// one line each.
constexpr int Line_Count = 3;
// What the line knows beside the transactions.
struct Line_State {
    bool waiting_for_device = false;   // the line was lost; the port waits to open again
};
QString Line_Text(const std::optional<Outcome>& last, const Counters& totals, const Line_State& state = {});

} // namespace check
