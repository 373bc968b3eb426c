/*
 * Defines the Chinese interface wording as inline QString constants, so every source file that
 * includes it shares one object per text. The numbered places are for QString::arg, which ties
 * each number to an argument's position: renumbering one here moves a value elsewhere in the
 * sentence. Lock_Holder and Trend_View's painting take their wording from here.
 */
#pragma once
// The texts of the record, the byte orders and the trend, in one place.

#include <QString>

namespace readings::texts {

inline const QString Record_Button = QStringLiteral("记录…");
inline const QString Record_Stop = QStringLiteral("停止记录（%1 行）");
inline const QString Record_Stop_Name = QStringLiteral("停止记录");
inline const QString Record_Dialog_Title = QStringLiteral("记录读数");
inline const QString Record_Filter = QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)");
inline const QString Record_Default_Name = QStringLiteral("kelmora-%1.csv");

inline const QString Refused = QStringLiteral("无法记录到 %1：%2");
inline const QString Not_Regular = QStringLiteral("它不是普通文件（设备、管道、套接字或文件夹）");
inline const QString Other_Content = QStringLiteral("该文件已存在，但不是 Kelmora 的记录文件（第一行不是记录的表头），"
                                                    "为免覆盖，不写入它");
inline const QString Held = QStringLiteral("另一个记录正在写入该文件（%1），一个文件只能有一个记录");
// Needs no name: Lock_Holder returns an empty text when /proc/locks yields no usable pid.
inline const QString Held_Unknown = QStringLiteral("另一个记录正在写入该文件，一个文件只能有一个记录");
// Lock_Holder passes the pid first, then the program's name from /proc; when that name cannot be
// read, it uses Holder_Pid.
inline const QString Holder = QStringLiteral("进程 %1，%2");
inline const QString Holder_Pid = QStringLiteral("进程 %1");
inline const QString Shared_Link = QStringLiteral("它是公共文件夹中另一个用户的符号链接，为安全起见不跟随它");
inline const QString Stopped = QStringLiteral("记录已停止：无法写入 %1：%2。此前的 %3 行已保存在文件中。");
inline const QString Gone = QStringLiteral("记录已停止：%1 已被删除或移走，此后的读数不再写入。此前的 %2 行已写入原来的文件。");
inline const QString Replaced = QStringLiteral("记录已停止：%1 已被另一个文件取代，此后的读数不再写入。此前的 %2 行已写入原来的文件。");
inline const QString Stalled = QStringLiteral("磁盘超过 %1 秒没有完成写入");
inline const QString Too_Slow = QStringLiteral("磁盘跟不上记录的速度");
inline const QString Writer_Lost = QStringLiteral("写入记录的进程 kelmora-record 意外结束");
inline const QString No_Writer = QStringLiteral("找不到写入记录的程序 %1");
// Open leaves `where` empty when there is no path to name, so this wording has no place for one.
inline const QString No_Writer_Here = QStringLiteral("找不到写入记录的程序：本程序的位置无法确定");

// Rows of the line's own events, in the verdict's column.
inline const QString Line_Opened = QStringLiteral("串口 %1 已打开");
inline const QString Line_Closed = QStringLiteral("串口 %1 已关闭");
inline const QString Line_Lost = QStringLiteral("串口 %1 已断开：%2");

inline const QString Orders_Name = QStringLiteral("字节序");
inline const QString Trend_Name = QStringLiteral("趋势");
inline const QString Trend_Description = QStringLiteral("最新 %1，最小 %2，最大 %3");
inline const QString Trend_Flow_Description = QStringLiteral("流量高 %1；流量低 %2");
// Drawn in the middle of the plot when no series has a range; the frame and time labels are
// already there.
inline const QString Trend_Empty = QStringLiteral("无读数");
// Trend_View keeps the addresses of these three in a table indexed by Series, so they must remain
// objects that outlive it.
inline const QString Legend_Value = QStringLiteral("瞬时值");
inline const QString Legend_High = QStringLiteral("流量高");
inline const QString Legend_Low = QStringLiteral("流量低");
// Takes whole seconds: with a span of 120 and four steps, mark 1 gives 120 * 3 / 4 = 90. Zero uses
// Axis_Now.
inline const QString Axis_Seconds_Ago = QStringLiteral("%1 秒前");
inline const QString Axis_Now = QStringLiteral("现在");

} // namespace readings::texts
