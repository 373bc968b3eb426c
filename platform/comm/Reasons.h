#pragma once
// Every text the serial control gives the operator, in one place: one
// Chinese clause saying what happened, from the real cause. The window puts
// the device path in front of it.

#include <QString>

namespace platform::comm::reasons {

inline const QString Missing = QStringLiteral("设备不存在");
inline const QString Path_Not_Dir = QStringLiteral("路径中有一部分不是文件夹");
inline const QString Dir_Permission = QStringLiteral("没有进入设备所在文件夹的权限");
inline const QString Permission = QStringLiteral("没有读写该设备的权限（可将用户加入 dialout 组）");
inline const QString Not_Serial = QStringLiteral("该设备不是串口");
inline const QString Not_Device = QStringLiteral("这不是设备文件，不是串口");
inline const QString Exclusive = QStringLiteral("设备已被其他程序独占打开");
inline const QString Locked_By = QStringLiteral("设备已被进程 %1（%2）锁定");
inline const QString Locked_By_Pid = QStringLiteral("设备已被进程 %1 锁定");
inline const QString Locked_Stale = QStringLiteral("设备被锁文件 %1 锁定，留下它的进程 %2 已结束，本用户没有删除它的权限（请管理员删除该文件）");
inline const QString Locked = QStringLiteral("设备已被其他程序锁定（锁文件 %1）");
inline const QString No_Response = QStringLiteral("设备没有响应（输入/输出错误）");
inline const QString Gone = QStringLiteral("设备已被拔出或已不存在");
inline const QString Failed_Errno = QStringLiteral("打开设备失败（系统错误 %1：%2）");
inline const QString Failed_System = QStringLiteral("打开设备失败（%1）");

inline const QString Lost_Removed = QStringLiteral("设备已被拔出或已移除");
inline const QString Lost_Pty = QStringLiteral("伪终端的另一端已关闭");
inline const QString Lost_Io = QStringLiteral("设备已断开或不再响应");
inline const QString Lost_Read = QStringLiteral("读取数据时出错，设备已断开");
inline const QString Lost_Write = QStringLiteral("写入数据时出错，设备已断开");

inline const QString Bad_Settings = QStringLiteral("无效的串口设置");
inline const QString Cant_Set = QStringLiteral("无法设置串口参数");
inline const QString Cant_Set_Rts = QStringLiteral("无法设置 RTS 线");
inline const QString Write_Failed = QStringLiteral("写入数据失败");
inline const QString Not_Open = QStringLiteral("串口未打开");
inline const QString Already_Open = QStringLiteral("串口已经打开");
inline const QString Bad_Port = QStringLiteral("无效的端口号");

} // namespace platform::comm::reasons
