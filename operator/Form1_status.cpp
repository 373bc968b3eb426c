// The status tick: counter, log cut-back and title bar.
#include "operator/Form1.h"
#include "operator/Strings.h"
#include "platform/text/Text.h"

void Form1::Timer1_Timer()
{
    using platform::text::Int_To_Text;
    Text5.Set_Text(Int_To_Text(fasong_num));
    // Only the hex log's length is tested, but both logs are cut together. The carets then go to
    // the start, before the remaining space.
    if (Text1.Length() > Hex_Log_Limit) {
        Text1.Set_Text(strings::Cut_Log);
        Text3.Set_Text(strings::Cut_Log);
        Text1.Set_SelStart(0);
        Text3.Set_SelStart(0);
    }
    const QString suffix = MSComm1.PortOpen() ? strings::Title_Opened : strings::Title_Closed;
    // Port 1 open at 9600 baud ends in "COM1,9600,n,8,1,opened".
    setWindowTitle(strings::Title_Prefix + Int_To_Text(MSComm1.CommPort()) + strings::Title_Separator
                   + MSComm1.Settings() + suffix);
}
