#pragma once
// Every text of the toolkit's own that the operator can read, in one place.

#include <QString>
#include <QStringList>

namespace platform::toolkit::texts {

// The title of boxes that have none, when the program has no name set.
inline const QString Fallback_Title = QStringLiteral("Kelmora");

// A dialog's own buttons, whether or not Qt's translations are installed.
inline const QString Ok_Caption = QStringLiteral("确定");
inline const QString Cancel_Caption = QStringLiteral("取消");

// The dialog "查找仪器".
namespace find_dialog {
inline const QString Title = QStringLiteral("查找仪器");
inline const QString Port = QStringLiteral("串口(&P)：");
inline const QString Bauds = QStringLiteral("波特率");
inline const QString Parities = QStringLiteral("校验");
inline const QString Stop_Bits = QStringLiteral("停止位");
inline const QString None = QStringLiteral("无校验(&N)");
inline const QString Even = QStringLiteral("偶校验(&E)");
inline const QString Odd = QStringLiteral("奇校验(&O)");
inline const QString One_Stop = QStringLiteral("1 停止位(&1)");
inline const QString Two_Stops = QStringLiteral("2 停止位(&2)");
inline const QString First = QStringLiteral("起始地址(&F)：");
inline const QString Last = QStringLiteral("结束地址(&L)：");
inline const QString Stop_At_First = QStringLiteral("找到第一台即停止(&S)");
inline const QString Latency = QStringLiteral("延迟余量(&D)：");
inline const QString Latency_Suffix = QStringLiteral(" ms");
inline const QString Latency_Note = QStringLiteral("USB 串口适配器会再加上其延迟定时器的时间（常见 16 ms）");
inline const QString Start = QStringLiteral("开始");
inline const QString Stop = QStringLiteral("停止");
inline const QString Use = QStringLiteral("使用");
inline const QString Close = QStringLiteral("关闭");
inline const QString Start_Description = QStringLiteral("按所选的波特率、校验、停止位和地址开始查找");
inline const QString Stop_Description = QStringLiteral("在当前探测结束前停止查找");
inline const QString Use_Description = QStringLiteral("把所选结果的地址、波特率、校验和停止位填入主窗口");
inline const QString Progress = QStringLiteral("查找进度");
inline const QString Status = QStringLiteral("查找状态");
inline const QString Results = QStringLiteral("查找结果");
inline const QString Latency_Name = QStringLiteral("延迟余量（毫秒）");
inline const QString First_Name = QStringLiteral("起始地址");
inline const QString Last_Name = QStringLiteral("结束地址");
inline const QString Port_Name = QStringLiteral("串口");
inline const QStringList Columns { QStringLiteral("地址"), QStringLiteral("波特率"), QStringLiteral("校验"),
    QStringLiteral("停止位"), QStringLiteral("结果"), QStringLiteral("应答时间"), QStringLiteral("数值") };
} // namespace find_dialog

} // namespace platform::toolkit::texts
