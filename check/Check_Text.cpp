/*
 * Turns the last outcome, the running counters and the line's state into the three-line text of
 * the check line. Line_Text joins the pieces: it takes the verdict from Verdict_Text and formats
 * times through Ms_Text. The functions keep no state between calls; the strings at the top fix the
 * wording and the order of the numbers.
 */
#include "check/Check_Text.h"

namespace check {

namespace {

const QString Sound = QStringLiteral("正常");
const QString Crc_Error = QStringLiteral("CRC错误");
const QString Exception = QStringLiteral("异常");
const QString Wrong_Unit = QStringLiteral("地址不符");
const QString Wrong_Function = QStringLiteral("功能码不符");
const QString Wrong_Length = QStringLiteral("长度不符");
const QString Incomplete = QStringLiteral("不完整");
const QString Timeout = QStringLiteral("超时");

// The Modbus exception codes that have a name.
struct Exception_Name {
    uint8_t code;
    const char* name;
};
// A code outside this table, such as 0x07, shows as its number alone. Verdict_Text decodes the
// names as UTF-8, so they must be stored in that encoding.
const Exception_Name Exception_Names[] = {
    { 0x01, "非法功能" },
    { 0x02, "非法数据地址" },
    { 0x03, "非法数据值" },
    { 0x04, "从站设备故障" },
    { 0x05, "确认" },
    { 0x06, "从站设备忙" },
    { 0x08, "存储奇偶性差错" },
    { 0x0A, "网关路径不可用" },
    { 0x0B, "网关目标设备无响应" },
};

const QString Last_Text = QStringLiteral("上次：%1");
const QString Last_None = QStringLiteral("上次：无");
const QString Last_Detail = QStringLiteral("，%1 字节，%2 ms");
const QString Echo_Removed = QStringLiteral("，回显 %1 字节");
const QString Echo_Seen = QStringLiteral("收到本机请求的回显：可在串口设备中打开回显抑制");
const QString Waiting_For_Device = QStringLiteral("串口已断开，等待设备…");
const QString Times_Text = QStringLiteral("正常响应时间：最小 %1 ms，平均 %2 ms，最大 %3 ms");
const QString Times_None = QStringLiteral("正常响应时间：无");
const QString Counts_Text = QStringLiteral(
    "请求 %1  正常 %2  CRC错误 %3  异常 %4  超时/不完整 %5  其他错误 %6  未请求字节 %7");

} // namespace

QString Verdict_Text(const Judgement& j)
{
    switch (j.verdict) {
    case Verdict::Sound: return Sound;
    case Verdict::Crc_Error: return Crc_Error;
    case Verdict::Exception: {
        QString text = Exception + QLatin1Char(' ')
            + QStringLiteral("%1").arg(j.exception_code, 2, 16, QLatin1Char('0')).toUpper();
        for (const auto& e : Exception_Names) {
            if (e.code == j.exception_code)
                text += QLatin1Char(' ') + QString::fromUtf8(e.name);
        }
        return text;
    }
    case Verdict::Wrong_Unit: return Wrong_Unit;
    case Verdict::Wrong_Function: return Wrong_Function;
    case Verdict::Wrong_Length: return Wrong_Length;
    case Verdict::Incomplete: return Incomplete;
    case Verdict::Timeout: return Timeout;
    }
    // Reached only by a value outside the enum; with no default above, a compiler can warn when a
    // new verdict lacks a case.
    return {};
}

QString Line_Name() { return QStringLiteral("应答检查"); }

QString Ms_Text(int64_t ns)
{
    // Rounded half up on the tenth of a millisecond, in integers.
    const int64_t tenths = (ns + 50'000) / 100'000;
    // 12,345,678 ns makes 123 tenths and prints "12.3". A negative `ns` would carry its sign into
    // the decimal.
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

QString Line_Text(const std::optional<Outcome>& last, const Counters& t, const Line_State& state)
{
    QString first = Last_None;
    if (last) {
        first = Last_Text.arg(Verdict_Text(last->judgement));
        // A timeout has neither reply bytes nor a response time, so its verdict stands alone.
        if (last->length > 0 && last->response_ns)
            first += Last_Detail.arg(last->length).arg(Ms_Text(*last->response_ns));
        if (last->echo_removed > 0)
            first += Echo_Removed.arg(last->echo_removed);
    }
    // What the operator must act on stands first, in place of the last verdict.
    if (state.waiting_for_device)
        first = Waiting_For_Device;
    else if (last && last->echo_seen)
        first = Echo_Seen;
    // The test also keeps the mean from dividing by zero before the first sound reply.
    const QString times = t.sound > 0
        ? Times_Text.arg(Ms_Text(t.min_ns), Ms_Text(t.sum_ns / t.sound), Ms_Text(t.max_ns))
        : Times_None;
    // Each arg fills the lowest placeholder left, so the calls must follow %1 to %7 in
    // Counts_Text.
    const QString counts = Counts_Text.arg(t.requests).arg(t.sound).arg(t.crc_errors).arg(t.exceptions)
                               .arg(t.timeouts).arg(t.other_faults).arg(t.unsolicited);
    // The number of lines joined here must match Line_Count.
    return first + QLatin1Char('\n') + times + QLatin1Char('\n') + counts;
}

} // namespace check
