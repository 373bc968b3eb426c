#pragma once
// The program's one window: its controls, its state and its handlers.
// Members are public so that tests drive exactly what the operator drives.
//
// What the designed names are on the screen (top to bottom, left to right):
//   Command1    button "开启串口": opens COM1 at the last chosen baud rate
//   Command9    button "清除窗口": empties the hex log, leaves one space in the decimal log
//   Command19   button "关闭串口": closes the port
//   Label3      "接收显示框：" over the hex log
//   Text3       decimal log, left: one numbered entry per received byte
//   Text1       hex log, middle: every received byte as hex text; has the focus at start
//   Text6       request field 地址 (slave address), right column, first  (Label1)
//   Text2       request field 功能码 (function code)                      (Label5)
//   Text7       request field 起始寄存器高字节 (start register, high)      (Label6)
//   Text8       request field 起始寄存器低字节 (start register, low)       (Label7)
//   Text9       request field 寄存器数量高字节 (register count, high)      (Label14, Label8 "数量high")
//   Text10      request field 寄存器数量低字节 (register count, low)       (Label15, Label9 "数量low")
//   Text11      CRC low byte, written by each send                        (Label16 "CRCLOW", Label10 "crcl")
//   Text12      CRC high byte, written by each send                       (Label17 "CRCHIGH", Label11 "crch")
//   Label4      "发送次数" over Text5
//   Text5       send counter, large bold underlined: fasong_num at every Timer1 tick
//   Check4      check box "自动发送": sends on every Timer3 tick while checked
//   Text4       auto-send interval in ms, beside Check4; enabled while Check4 is checked  (Label2 "MS每次")
//   Command7    button "发送": sends the request once
//   Text14      flow value 流量高, bottom left                             (Label12)
//   Text15      flow value 流量低, bottom middle                           (Label13)
//   Text13      瞬时值, the instantaneous value, bottom left under Text14   (pv)
//   Timer1      the status tick, every 100 ms: counter, log cut-back, title bar
//   Timer3      the auto-send tick, off until Check4 is checked
//   MSComm1     the serial port; MSComm1_OnComm reads the reply and shows the values
// Menus (Design_Menus):
//   gongneng "功能": savechuangkou "保存窗口到文件" (saves the hex log), dfgs and aaaa
//       (separators), clearwin "清除窗口" (empties the hex log only), quitpro "退出"
//   chuankoushezhi "串口设置": duankou "端口" with comm1 "COM1" and comm2 "COM2";
//       botelv "波特率" with bt[0..9] "300" to "115200"; setother "其他" with
//       setother_item "8数据位，无校验，2停止位" (a mark only: the port runs one stop bit)
//   bangzhu "说明": guanyu "关于本软件" (the about box)
// Handlers are named <control>_Click or <timer>_Timer after what fires them.
// State: recv_buf the reply bytes as received (recv_len the next index),
// con_sign the next decimal log number, reg_hi/reg_lo the start register of
// the last send, fasong_num the sends since start, indata one event's hex
// text, recv_pos the loop index over one read, flt_bytes/flt_val the bytes
// (reversed for InttoFloat) and value being decoded.

#include "check/Check_Line.h"
#include "readings/Readings.h"
#include "platform/comm/MSComm.h"
#include "platform/toolkit/Controls.h"
#include "platform/toolkit/StatusLine.h"
#include "platform/toolkit/Strip.h"
#include "platform/toolkit/Timer.h"

#include "convlib/Tindral.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>

class QCloseEvent;
class Device_Chooser;
namespace platform::toolkit {
class Find_Dialog;
}
namespace find {
struct Find;
}

constexpr int Recv_Buf_Last = 500;        // recv_buf holds indices 0..500
constexpr int Flt_Bytes_Last = 50;
constexpr int16_t Send_Count_Limit = 32767;
constexpr int Hex_Log_Limit = 3200;
constexpr int32_t Timer1_Interval = 100;
constexpr int32_t Timer3_Design_Interval = 2000;
constexpr int Client_Width_Twips = 9090;
constexpr int Client_Height_Twips = 7335;
constexpr int Request_Fields = 6;         // Text6, Text2, Text7 .. Text10
constexpr int Request_Bytes = 8;          // the six fields and the CRC
constexpr int Reg_Hi_Field = 2;           // start register, high byte
constexpr int Reg_Lo_Field = 3;           // start register, low byte
constexpr int Crc_Lo_Byte = 6;            // the frame carries the CRC low byte first
constexpr int Crc_Hi_Byte = 7;
constexpr int Crc_Work_Bytes = 31;        // the buffer the CRC is computed in
constexpr int Value_Pos = 3;              // first reply byte of the reading
constexpr int Flow_Low_Pos = 7;           // first reply byte of the second flow value
constexpr int Baud_Rates = 10;            // the bt menu array

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    Form1();
    ~Form1() override;

    // Creates the window as the program starts it: Load, shown, Timer1 on.
    void Start();

    // Handlers.
    void Form_Load();
    void Form_Unload();
    void Timer1_Timer();
    void Command1_Click();
    void Command19_Click();
    void Command9_Click();
    void Command7_Click();
    void Check4_Click();
    void Timer3_Timer();
    void comm1_Click();
    void comm2_Click();
    void bt_Click(int16_t index);
    void clearwin_Click();
    void quitpro_Click();
    void guanyu_Click();
    void savechuangkou_Click();
    void MSComm1_OnComm();
    void MSComm1_OnFault(const platform::comm::Comm_Result& fault);

    int16_t Str_Int(const QString& s) const;

    // Controls.
    platform::toolkit::TextBox Text1, Text2, Text3, Text4, Text5, Text6, Text7, Text8,
        Text9, Text10, Text11, Text12, Text13, Text14, Text15;
    platform::toolkit::CommandButton Command1, Command7, Command9, Command19;
    platform::toolkit::CheckBox Check4;
    platform::toolkit::Label Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8,
        Label9, Label10, Label11, Label12, Label13, Label14, Label15, Label16, Label17, pv;
    platform::toolkit::MenuItem savechuangkou, dfgs, clearwin, aaaa, quitpro, comm1, comm2,
        setother_item, guanyu;
    platform::toolkit::MenuArray<Baud_Rates> bt;
    platform::toolkit::Timer Timer1, Timer3;
    platform::comm::MSComm MSComm1;

    // Beyond the design: the strip under the client area, with the reply
    // check line and the readings (record, byte orders, trend), which only
    // watch MSComm1 and the boxes.
    platform::toolkit::Strip strip;
    platform::toolkit::StatusLine check_status;
    std::unique_ptr<check::Check_Line> check_line;
    std::unique_ptr<readings::Readings> readings;

    // Beyond the design: the row of buttons between the client area and the
    // check line. "串口设备…" opens the chooser, which only changes the
    // devices COM1 and COM2 name at the next open.
    platform::toolkit::CommandButton device_button;
    QPointer<Device_Chooser> device_chooser;
    void device_button_Click();

    // Beyond the design: "查找仪器…" opens the search, which pauses polling,
    // closes the window's port while it probes and reopens it as it was;
    // "使用" fills the window with a find as the operator would.
    platform::toolkit::CommandButton find_button;
    QPointer<platform::toolkit::Find_Dialog> find_dialog;
    void find_button_Click();
    void Use_Find(const find::Find& found, int16_t port);

    // State.
    uint8_t recv_buf[Recv_Buf_Last + 1] = {};
    int16_t recv_len = 0;
    int16_t con_sign = 0;
    int16_t reg_hi = 0;
    int16_t reg_lo = 0;
    int16_t fasong_num = 0;
    QString indata;
    int32_t recv_pos = 0;
    uint8_t flt_bytes[Flt_Bytes_Last + 1] = {};
    float flt_val = 0.0f;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Design();
    void Design_Menus();
    void Design_Tab_Order();
    void Design_Buddies();
    void Design_Strip();
    // The strip gives way where the screen's work area is too small for the
    // window: the designed area above never changes.
    void Fit_To_Screen();
    void Design_Check_Line();
    void Design_Device_Button();
    void Design_Find_Button();
    void Design_Readings();
    void Wire_Handlers();
    void Open_Failed(const platform::comm::Comm_Result& r);
    void Choose_Port(int16_t port);
    // A port's own parity and stop bits put into a settings text the window
    // writes; with none chosen, the text as designed.
    QString Port_Settings_Text(const QString& designed) const;
    void Take_Port_Framing();
    void Float_Readings();
    enum class Decode { Accepted, Rejected };
    Decode Decode_Value(int p, platform::toolkit::TextBox& box);
    bool Bind_InttoFloat();
    // InttoFloat on four bytes in address order, held to the float they
    // are: a library the check passed but that is wrong on a value it meets
    // later is dropped, as if the check had refused it. None without one.
    std::optional<float> InttoFloat_Checked(const uint8_t* image);
    // Tells once why the library was dropped, and blanks the readings.
    void Tell_Library_Dropped();

    Tindral_InttoFloat intto_float_ = nullptr;
    bool intto_float_failed_ = false;
    QString intto_float_wrong_;   // why the bound library was dropped, until told
    bool unloaded_ = false;
};
