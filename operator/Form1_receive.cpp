// Receiving: the two logs, then the float readings from the reply.
#include "operator/Form1.h"
#include "operator/Strings.h"
#include "platform/loader/Check_Answer.h"
#include "platform/loader/Loader.h"
#include "platform/text/Text.h"
#include "platform/toolkit/Toolkit.h"

#include <utility>

namespace tk = platform::toolkit;
namespace txt = platform::text;

namespace {
const char* const Tindral_File = "Tindral.dll";
const char* const InttoFloat_Name = "InttoFloat";
constexpr int16_t Flow_Reg_Hi = 1;
constexpr int16_t Flow_Reg_Lo = 80;
} // namespace

void Form1::MSComm1_OnComm()
{
    const int16_t event = MSComm1.CommEvent();
    if (event == platform::comm::comEvReceive) {
        const QByteArray in = MSComm1.Input();
        const int32_t upper = int32_t(in.size()) - 1;
        // The entries of one read go into the decimal log as one insertion:
        // the same text and caret as one insertion per byte, far cheaper.
        QString entries;
        for (recv_pos = 0; recv_pos <= upper; ++recv_pos) {
            const uint8_t byte = uint8_t(in[recv_pos]);
            indata += txt::Byte_To_Hex(byte);
            indata += strings::Hex_Tail;
            // A full buffer takes no more: the byte is still shown in the hex
            // log so the operator sees all traffic, but not stored or numbered.
            if (recv_len > Recv_Buf_Last)
                continue;
            recv_buf[recv_len] = byte;
            entries += strings::Entry_Open;
            entries += txt::Int_To_Text(con_sign);
            entries += strings::Entry_Mid;
            entries += txt::Byte_To_Text(byte);
            entries += strings::Entry_Tail;
            ++recv_len;
            ++con_sign;
        }
        if (!entries.isEmpty())
            Text3.Set_SelText(entries);
        Text1.Set_SelText(indata);
        indata.clear();
        Text1.Set_SelStart(Text1.Length());
    } else if (event == platform::comm::comEventRxOver) {
        tk::MsgBox(strings::Rx_Overflow, tk::Msg_Buttons::OK, tk::Msg_Icon::None);
    }
    tk::DoEvents();
    Float_Readings();
}

void Form1::Float_Readings()
{
    if (reg_lo == Flow_Reg_Lo && reg_hi == Flow_Reg_Hi) {
        Text14.Set_Enabled(true);
        Text15.Set_Enabled(true);
        Text13.Set_Enabled(false);
        Text13.Set_Text(strings::Blank2);
        if (Decode_Value(Value_Pos, Text14) == Decode::Rejected)
            return;
        Decode_Value(Flow_Low_Pos, Text15);
    } else {
        Text14.Set_Enabled(false);
        Text15.Set_Enabled(false);
        Text13.Set_Enabled(true);
        Text14.Set_Text(strings::Blank2);
        Text15.Set_Text(strings::Blank2);
        Decode_Value(Value_Pos, Text13);
    }
}

Form1::Decode Form1::Decode_Value(int p, tk::TextBox& box)
{
    flt_bytes[3] = recv_buf[p];
    flt_bytes[2] = recv_buf[p + 1];
    flt_bytes[1] = recv_buf[p + 2];
    flt_bytes[0] = recv_buf[p + 3];
    if (flt_bytes[3] == 255 || flt_bytes[3] == 127) {
        tk::MsgBox(strings::Bad_Float, tk::Msg_Buttons::OK_Cancel, tk::Msg_Icon::Information,
                   strings::Bad_Float_Title);
        return Decode::Rejected;
    }
    const auto value = Bind_InttoFloat() ? InttoFloat_Checked(flt_bytes) : std::nullopt;
    if (!value) {
        Tell_Library_Dropped();
        return Decode::Rejected;
    }
    flt_val = *value;
    box.Set_Text(txt::Float_To_Text(flt_val));
    return Decode::Accepted;
}

std::optional<float> Form1::InttoFloat_Checked(const uint8_t* image)
{
    if (!intto_float_)
        return std::nullopt;
    const float got = intto_float_(image);
    const std::string wrong = platform::loader::InttoFloat_Wrong(image, got);
    if (wrong.empty())
        return got;
    intto_float_ = nullptr;
    intto_float_failed_ = true;
    intto_float_wrong_ = QString::fromStdString(wrong);
    return std::nullopt;
}

void Form1::Tell_Library_Dropped()
{
    if (intto_float_wrong_.isEmpty())
        return;
    const QString why = std::exchange(intto_float_wrong_, QString());
    // Nothing it gave stays on show: the readings are blank, as before any.
    Text13.Set_Text(strings::Blank1);
    Text14.Set_Text(strings::Blank1);
    Text15.Set_Text(strings::Blank1);
    tk::MsgBox(strings::Library_Failed.arg(
                   QString::fromStdString(platform::loader::Library_File_Name(Tindral_File)), why),
               tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
}

bool Form1::Bind_InttoFloat()
{
    if (intto_float_)
        return true;
    if (intto_float_failed_)
        return false;
    // The loader tries the library in a checker process before it maps it
    // here, so a library that crashes or hangs ends up in this box too.
    const auto bound = platform::loader::Bind_Function(Tindral_File, InttoFloat_Name);
    if (!bound.address) {
        // Told once; the logs go on working and the readings keep their texts.
        intto_float_failed_ = true;
        tk::MsgBox(strings::Library_Failed.arg(
                       QString::fromStdString(platform::loader::Library_File_Name(Tindral_File)),
                       QString::fromStdString(bound.error)),
                   tk::Msg_Buttons::OK, tk::Msg_Icon::Critical);
        return false;
    }
    intto_float_ = reinterpret_cast<Tindral_InttoFloat>(bound.address);
    return true;
}

void Form1::MSComm1_OnFault(const platform::comm::Comm_Result& fault)
{
    tk::MsgBox(strings::Port_Lost.arg(fault.device, fault.reason), tk::Msg_Buttons::OK,
               tk::Msg_Icon::Critical);
    Command1.Set_Enabled(true);
    Command19.Set_Enabled(false);
}
