/*
 * Holds the window's texts as inline constants, so the sources that include it share one object
 * per text. Texts with %1, %2 or %3 are templates that the handlers complete with QString::arg, so
 * the numbering of the markers must agree with the order of the arguments there. Some short
 * pieces, such as those of the decimal log, are instead joined end to end, and their spaces and
 * punctuation are part of the result. The baud tables are plain character arrays, converted where
 * they are used.
 */
#pragma once
// Every caption, message and title of the window, in one place.

#include <QString>

namespace strings {

inline const QString Design_Caption = QStringLiteral("v");
inline const QString Text5_Design = QStringLiteral("Text5");
inline const QString Text4_Design = QStringLiteral("1000");

inline const QString Command1 = QStringLiteral("开启串口");
inline const QString Command9 = QStringLiteral("清除窗口");
inline const QString Command19 = QStringLiteral("关闭串口");
inline const QString Command7 = QStringLiteral("发送");
inline const QString Check4 = QStringLiteral("自动发送");

inline const QString Label3 = QStringLiteral("接收显示框：");
inline const QString Label1 = QStringLiteral("地址");
inline const QString Label5 = QStringLiteral("功能码");
inline const QString Label6 = QStringLiteral("起始寄存器高字节");
inline const QString Label7 = QStringLiteral("起始寄存器低字节");
inline const QString Label14 = QStringLiteral("寄存器数量高字节");
inline const QString Label15 = QStringLiteral("寄存器数量低字节");
inline const QString Label16 = QStringLiteral("CRCLOW");
inline const QString Label17 = QStringLiteral("CRCHIGH");
inline const QString Label8 = QStringLiteral("数量high");
inline const QString Label9 = QStringLiteral("数量low");
inline const QString Label10 = QStringLiteral("crcl");
inline const QString Label11 = QStringLiteral("crch");
inline const QString Label12 = QStringLiteral("流量高");
inline const QString Label13 = QStringLiteral("流量低");
inline const QString pv = QStringLiteral("瞬时值");
inline const QString Label4 = QStringLiteral("发送次数");
inline const QString Label2 = QStringLiteral("MS每次");

// What a screen reader says of the logs beyond the label "接收显示框：",
// which stands by the hex log; the decimal log has no label of its own.
inline const QString Text1_Description = QStringLiteral("十六进制");
inline const QString Text3_Name = QStringLiteral("接收显示框（十进制）");
inline const QString Text3_Description = QStringLiteral("十进制，每个字节一项，依次编号");

inline const QString gongneng = QStringLiteral("功能");
inline const QString savechuangkou = QStringLiteral("保存窗口到文件");
inline const QString clearwin = QStringLiteral("清除窗口");
inline const QString quitpro = QStringLiteral("退出");
inline const QString chuankoushezhi = QStringLiteral("串口设置");
inline const QString duankou = QStringLiteral("端口");
inline const QString comm1 = QStringLiteral("COM1");
inline const QString comm2 = QStringLiteral("COM2");
inline const QString botelv = QStringLiteral("波特率");
inline const QString setother = QStringLiteral("其他");
inline const QString setother_item = QStringLiteral("8数据位，无校验，2停止位");
inline const QString bangzhu = QStringLiteral("说明");
inline const QString guanyu = QStringLiteral("关于本软件");

// Row for row the same rates as Baud_Settings: row 5 is 9600 in both. A rate added, removed or
// moved in one table needs the same change in the other.
inline const char* const Baud_Captions[10] = {
    "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200",
};
// Each row gives rate, parity, data bits and stop bits, so "9600,n,8,1" is 9600 baud, no parity, 8
// data bits, 1 stop bit. Port_Settings_Text has to parse a row before it can apply the port's
// framing; a row it cannot parse goes to the control unchanged.
inline const char* const Baud_Settings[10] = {
    "300,n,8,1", "600,n,8,1", "1200,n,8,1", "2400,n,8,1", "4800,n,8,1",
    "9600,n,8,1", "19200,n,8,1", "38400,n,8,1", "57600,n,8,1", "115200,n,8,1",
};
// Form_Load ignores the result of setting this text, so a value the control refuses would go
// unnoticed at start-up. Take_Port_Framing then adapts it to the port's options.
inline const QString Start_Settings = QStringLiteral("9600,n,8,1");

inline const QString Title_Prefix = QStringLiteral("当前使用端口：COM");
inline const QString Title_Separator = QStringLiteral(",");
// Both endings bring their own leading comma, so no separator belongs in front of them.
inline const QString Title_Opened = QStringLiteral(",opened");
inline const QString Title_Closed = QStringLiteral(",closed");
inline const QString Cut_Log = QStringLiteral(" ");

// Shown by Choose_Port and bt_Click, which change port or rate only while a port is open.
inline const QString Port_Not_Open = QStringLiteral("串口设备未打开！");
// Shown for comEventRxOver, a branch of MSComm1_OnComm that does not read the input.
inline const QString Rx_Overflow = QStringLiteral("接收缓冲区满了！");
// Decode_Value shows this when the first of the four bytes is 127 or 255. In an IEEE single those
// values set the top seven exponent bits, which covers infinities and NaN but also finite
// magnitudes from 2^127 up: 7F 00 00 00 is about 1.7e38 and is refused too.
inline const QString Bad_Float = QStringLiteral("输入浮点数据错误，请重新输入！   ");
inline const QString Bad_Float_Title = QStringLiteral("提示");
inline const QString About_Title = QStringLiteral("通讯软件");
// The credit line, then the version of this build.
inline const QString About_Text = QStringLiteral("Kelmora Modbus RTU 调试工具 — 由 Kelmora 开发组编写\n版本 " KELMORA_VERSION);

// Our own messages for what the design leaves to us.
inline const QString Open_Failed = QStringLiteral("无法打开串口 %1：%2");
// %1 is the device and %2 the reason, both taken from the fault the control reports.
inline const QString Port_Lost = QStringLiteral("串口 %1 已断开：%2");
// %1 is the library's file name, %2 the reason. It serves both a failed binding and a result that
// fails its check. The last sentence, that readings no longer update, holds because either case
// sets intto_float_failed_, after which Bind_InttoFloat does not try again.
inline const QString Library_Failed = QStringLiteral("无法使用转换库 %1：%2\n读数将不再更新。");
inline const QString Save_Title = QStringLiteral("保存窗口到文件");
// Joined to the desktop folder to form the path the dialog proposes.
inline const QString Save_Start_Name = QStringLiteral("a");
// Qt's filter syntax: ";;" separates the entries and the brackets hold the patterns, so translated
// captions must leave both intact.
inline const QString Save_Filter = QStringLiteral(
    "所有文件 (*);;十六进制 (*.hex);;文本文件 (*.txt);;c语言 (*.c);;汇编 (*.asm)");
// %1 is the path in readable form, %2 the text from Save_Reason. Both go in through one arg call,
// so a file name that itself contains "%2" is not mistaken for a marker; two chained calls would
// replace it.
inline const QString Save_Failed = QStringLiteral("无法保存到文件 %1：%2");
// This and the reasons down to Save_Not_Regular end up behind the colon of Save_Failed, hence
// phrases without a full stop. For a full disk, or a path component that is no folder, Save_Reason
// uses the system's errno text instead.
inline const QString Save_No_Dir = QStringLiteral("文件夹不存在");
inline const QString Save_No_Dir_Access = QStringLiteral("没有进入该文件夹的权限");
inline const QString Save_No_Dir_Write = QStringLiteral("没有在该文件夹中写入的权限");
inline const QString Save_No_File_Write = QStringLiteral("没有写入该文件的权限");
inline const QString Save_Is_Dir = QStringLiteral("这是一个文件夹，不是文件");
inline const QString Save_Read_Only = QStringLiteral("文件所在的磁盘是只读的");
inline const QString Save_Is_Device = QStringLiteral("这是一个设备，不是普通文件");
inline const QString Save_Is_Fifo = QStringLiteral("这是一个命名管道，不是普通文件");
inline const QString Save_Is_Socket = QStringLiteral("这是一个套接字，不是普通文件");
inline const QString Save_Not_Regular = QStringLiteral("这不是普通文件");
// The fallback of Save_Reason, with the errno text in the brackets; the result is itself placed in
// Save_Failed.
inline const QString Save_Other = QStringLiteral("写入失败（%1）");
// Here the file has been written and only its arrival on the disk is unconfirmed, so
// savechuangkou_Click picks this text in place of Save_Failed.
inline const QString Save_Not_Synced = QStringLiteral("文件 %1 已写入，但系统未能确认它已存入磁盘：%2");
// %1 is the descriptor limit, %2 the number free, %3 the minimum for the dialog. The values are
// integers, so chained arg calls cannot bring in new markers.
inline const QString Save_No_Descriptors = QStringLiteral(
    "无法打开保存对话框：本程序打开的文件太多（上限 %1 个，可用 %2 个，至少需要 %3 个）");

// One space and two spaces, not empty texts: after Command9_Click the decimal log has length 1,
// while the hex log is truly empty.
inline const QString Blank1 = QStringLiteral(" ");
inline const QString Blank2 = QStringLiteral("  ");

// The two logs: a hex byte and its separator; a numbered decimal entry.
inline const QString Hex_Tail = QStringLiteral(" ");
// With the two pieces below, byte 26 numbered 5 becomes "DATA(5)=26" and four spaces. Those spaces
// alone part the entries, since MSComm1_OnComm inserts all entries of one read as a single text.
inline const QString Entry_Open = QStringLiteral("DATA(");
inline const QString Entry_Mid = QStringLiteral(")=");
inline const QString Entry_Tail = QStringLiteral("    ");

// Beyond the design: the row of buttons under the window and the device
// chooser it opens.
inline const QString Strip_Buttons = QStringLiteral("附加按钮");
// The same button raises the chooser when one is already open.
inline const QString Device_Button = QStringLiteral("串口设备…");
inline const QString Device_Button_Description = QStringLiteral("选择 COM1 和 COM2 打开的串口设备");
inline const QString Chooser_Title = QStringLiteral("串口设备");
inline const QString Chooser_Port_Label = QStringLiteral("%1 的设备：");
inline const QString Chooser_Field_Name = QStringLiteral("%1 的设备");
inline const QString Chooser_Default_Hint = QStringLiteral("默认：%1");
inline const QString Chooser_Now = QStringLiteral("现在打开：%1（%2）");
inline const QString Chooser_Now_Fault = QStringLiteral("现在无法打开：%1");
inline const QString Source_Command_Line = QStringLiteral("命令行");
inline const QString Source_Environment = QStringLiteral("环境变量");
inline const QString Source_Settings_File = QStringLiteral("设置文件");
inline const QString Source_Default = QStringLiteral("默认");
// %1 stands here twice, and a single arg call fills both places. The precedence it describes is
// the order of the checks in Choose_Device.
inline const QString Chooser_Over_Command_Line = QStringLiteral(
    "命令行的 %1 优先于设置文件：这里保存的设备要在不带 %1 启动时才打开。");
inline const QString Chooser_Over_Environment = QStringLiteral(
    "环境变量 %1 优先于设置文件：这里保存的设备要在该变量未设置时才打开。");
inline const QString Chooser_Device_Missing = QStringLiteral("该设备现在不存在");
inline const QString Chooser_Device_Detail = QStringLiteral("%1（%2）");
// No restart is needed for a saved device: Choose_Device reads the settings file anew each time it
// gets that far.
inline const QString Chooser_File_Note = QStringLiteral("确定后保存到设置文件 %1，下次开启串口时生效。");
inline const QString Chooser_Save_Failed = QStringLiteral("无法保存设置文件 %1：%2");
inline const QString Chooser_Parity_Label = QStringLiteral("%1 的校验：");
inline const QString Chooser_Parity_Name = QStringLiteral("%1 的校验");
inline const QString Chooser_Parity_None = QStringLiteral("无校验");
inline const QString Chooser_Parity_Even = QStringLiteral("偶校验");
inline const QString Chooser_Parity_Odd = QStringLiteral("奇校验");
inline const QString Chooser_Stop_Bits_Label = QStringLiteral("%1 的停止位：");
inline const QString Chooser_Stop_Bits_Name = QStringLiteral("%1 的停止位");
inline const QString Chooser_Stop_Bits_One = QStringLiteral("1 位");
inline const QString Chooser_Stop_Bits_Two = QStringLiteral("2 位");
inline const QString Chooser_Reconnect = QStringLiteral("断开后等待设备，重新打开");
inline const QString Chooser_Reconnect_Name = QStringLiteral("%1 断开后等待设备，重新打开");
inline const QString Chooser_Echo = QStringLiteral("回显抑制（去掉适配器送回的本机请求）");
inline const QString Chooser_Echo_Name = QStringLiteral("%1 的回显抑制");
inline const QString Chooser_Line_Over_Run = QStringLiteral(
    "本次运行中查找仪器选定的校验和停止位优先于设置文件，直到程序退出。");
inline const QString Chooser_Line_Over_Command_Line = QStringLiteral(
    "命令行的 %1 优先于设置文件：这里保存的值要在不带 %1 启动时才生效。");
inline const QString Chooser_Line_Over_Environment = QStringLiteral(
    "环境变量 %1 优先于设置文件：这里保存的值要在该变量未设置时才生效。");
inline const QString Chooser_Read_Failed = QStringLiteral("无法读取设置文件 %1：%2");

// Beyond the design: the search for the instrument, from the row of buttons.
inline const QString Find_Button = QStringLiteral("查找仪器…");
inline const QString Find_Button_Description = QStringLiteral("在所选串口上查找仪器的地址、波特率、校验和停止位");
// "COM" is already in the text, so %1 takes the bare port number.
inline const QString Find_Port_Item = QStringLiteral("COM%1（%2）");
// One message for four conditions; equal start and end addresses are allowed by its wording.
inline const QString Find_Nothing_Chosen = QStringLiteral(
    "请至少选择一个波特率、一种校验和一种停止位，并使起始地址不大于结束地址。");

} // namespace strings
