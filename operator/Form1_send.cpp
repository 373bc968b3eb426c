// Building and sending the request, by click or automatically.
#include "operator/Form1.h"
#include "operator/Module1.h"
#include "platform/text/Text.h"

namespace txt = platform::text;

int16_t Form1::Str_Int(const QString& s) const { return txt::Str_Int(s); }

void Form1::Command7_Click()
{
    // A new request starts a new reply: the next received byte goes to recv_buf[0] and is numbered
    // 0. Decode_Value relies on these fixed positions.
    recv_len = 0;
    con_sign = 0;
    // From here on a step that fails is skipped and the send goes on.
    uint8_t send_buf[Request_Bytes] = {};
    platform::toolkit::TextBox* const fields[Request_Fields] = { &Text6, &Text2, &Text7, &Text8, &Text9, &Text10 };
    for (int i = 0; i < Request_Fields; ++i) {
        const txt::Field_Value v = txt::Field_Rule(fields[i]->Text());
        // A field that yields no byte leaves the 0 from the initialiser in the frame.
        if (v.byte)
            send_buf[i] = *v.byte;
        // Without a member value the previous register stays. Float_Readings compares this pair
        // with 1 and 80 to choose the boxes.
        if (v.member && i == Reg_Hi_Field)
            reg_hi = *v.member;
        if (v.member && i == Reg_Lo_Field)
            reg_lo = *v.member;
    }
    uint8_t crc_in[Crc_Work_Bytes] = {};
    for (int i = 0; i < Request_Fields; ++i)
        crc_in[i] = send_buf[i];
    const auto crc = Crc_16(crc_in, Request_Fields);
    // crc[1] is the low register, crc[0] the high one.
    Text11.Set_Text(txt::Byte_To_Text(crc[1]));
    Text12.Set_Text(txt::Byte_To_Text(crc[0]));
    // The CRC sent is read back from the boxes, not taken from crc directly.
    if (auto b = txt::Text_To_Byte(Text11.Text()))
        send_buf[Crc_Lo_Byte] = *b;
    if (auto b = txt::Text_To_Byte(Text12.Text()))
        send_buf[Crc_Hi_Byte] = *b;
    (void)MSComm1.Set_RTSEnable(true);
    (void)MSComm1.Set_SThreshold(1);
    (void)MSComm1.Set_RThreshold(1);
    (void)MSComm1.Set_Output(QByteArray(reinterpret_cast<const char*>(send_buf), sizeof send_buf));
    // The count stops at the limit instead of overflowing, and rises even if the output failed.
    if (fasong_num < Send_Count_Limit)
        ++fasong_num;
}

void Form1::Check4_Click()
{
    con_sign = 0;
    if (Check4.Value() != 0) {
        Timer3.Set_Enabled(true);
        Command7.Set_Enabled(false);
        Text4.Set_Enabled(true);
    } else {
        Timer3.Set_Enabled(false);
        Text4.Set_Enabled(false);
        Command7.Set_Enabled(true);
    }
}

void Form1::Timer3_Timer()
{
    // The send comes first, so an edited interval counts from the following tick; text that gives
    // no interval keeps the old one.
    Command7_Click();
    if (auto interval = txt::Interval_From_Text(Text4.Text()))
        Timer3.Set_Interval(*interval);
}
