#pragma once
// What the operator reads of a search: a find's row, the progress line and
// the words for each verdict, in one place.

#include "find/Search.h"

#include <QString>
#include <QStringList>

namespace find {

namespace texts {
inline const QString Sound = QStringLiteral("正常应答");
inline const QString Exception = QStringLiteral("异常应答（异常码 %1）");
inline const QString Crc_Error = QStringLiteral("有应答但校验错误");
inline const QString Garbled = QStringLiteral("有应答但不是该地址的完整应答");
inline const QString None = QStringLiteral("无");
inline const QString Even = QStringLiteral("偶");
inline const QString Odd = QStringLiteral("奇");
inline const QString Turnaround = QStringLiteral("%1 ms");
inline const QString Orders = QStringLiteral("ABCD %1  CDAB %2  BADC %3  DCBA %4");
inline const QString Running = QStringLiteral("已试 %1 / %2 个组合，剩余约 %3 秒；正在试 %4，地址 %5");
inline const QString Done = QStringLiteral("查找结束：已试 %1 / %2 个组合，找到 %3 台仪器");
inline const QString Stopped = QStringLiteral("已停止：已试 %1 / %2 个组合，找到 %3 台仪器");
inline const QString Failed = QStringLiteral("查找未能进行：%1");
} // namespace texts

QString Verdict_Text(const Find& f);
QString Parity_Text(char parity);
// 地址, 波特率, 校验, 停止位, 结果, 应答时间, 数值.
QStringList Row_Cells(const Find& f);
QString Progress_Text(const Search& s);
// At the end: how it ended and how many instruments answered.
QString End_Text(const Search& s);

// The address as the window's field takes it: one decimal digit below 10,
// else two hexadecimal digits (the field reads two characters as hex).
QString Address_Field_Text(int address);

} // namespace find
