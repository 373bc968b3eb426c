#pragma once
// Every text the serial control gives the operator, in one place: one
// Chinese clause saying what happened, from the real cause. The window puts
// the device path in front of it.

#include <QString>

namespace platform::comm::reasons {

inline const QString Missing = QStringLiteral("设备不存在");
inline const QString Dir_Permission = QStringLiteral("没有进入设备所在文件夹的权限");
// What would give this user the device: joining its group, where its group
// may read and write it; otherwise who may, and the device's rights.
inline const QString Permission_Dialout = QStringLiteral("没有读写该设备的权限（可将用户加入 dialout 组）");
inline const QString Permission_Group = QStringLiteral("没有读写该设备的权限（可将用户加入 %1 组）");
inline const QString Permission_Owner = QStringLiteral("没有读写该设备的权限（只有用户 %1 可以读写它）");
inline const QString Permission_Mode = QStringLiteral("没有读写该设备的权限（设备属于用户 %1、组 %2，权限为 %3）");
inline const QString Not_Serial = QStringLiteral("该设备不是串口");
inline const QString Not_Device = QStringLiteral("这不是设备文件，不是串口");
inline const QString Exclusive = QStringLiteral("设备已被其他程序独占打开");
inline const QString Locked_By = QStringLiteral("设备已被进程 %1（%2）锁定");
inline const QString Locked_By_Pid = QStringLiteral("设备已被进程 %1 锁定");
inline const QString Locked_Stale = QStringLiteral("设备被锁文件 %1 锁定，留下它的进程 %2 已结束，本用户没有删除它的权限（请管理员删除该文件）");
inline const QString Locked = QStringLiteral("设备已被其他程序锁定（锁文件 %1）");
inline const QString No_Response = QStringLiteral("设备没有响应（输入/输出错误）");
inline const QString Gone = QStringLiteral("设备已被拔出或已不存在");
inline const QString No_Ctty = QStringLiteral("本程序没有控制终端（/dev/tty 指的是控制终端）");
inline const QString No_Lock_Dir = QStringLiteral("无法建立锁文件：锁文件夹（%1）都不可写");
inline const QString Lock_Failed = QStringLiteral("无法在锁文件夹 %1 中建立锁文件");
inline const QString Name_Not_Text = QStringLiteral("设备的真实路径 %1 含有不是 UTF-8 的字节，串口库无法打开它");
inline const QString Library_Failed = QStringLiteral("串口库无法配置该设备");
// %1: one of the clauses above, or the system's cause in Chinese.
inline const QString Failed = QStringLiteral("打开设备失败（%1）");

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

// Where the settings file should be there is something else: never opened.
inline const QString Settings_Is_Fifo = QStringLiteral("这是一个命名管道，不是普通文件");
inline const QString Settings_Is_Device = QStringLiteral("这是一个设备文件，不是普通文件");
inline const QString Settings_Is_Socket = QStringLiteral("这是一个套接字，不是普通文件");
inline const QString Settings_Not_Regular = QStringLiteral("这不是普通文件");

} // namespace platform::comm::reasons
