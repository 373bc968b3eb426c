// The reply check line: not part of the designed window, it sits in the
// strip under the client area and watches the serial control without
// touching any handler.
#include "operator/Form1.h"
#include "check/Check_Text.h"

void Form1::Design_Check_Line()
{
    check_status.Create(strip, "check_status", check::Line_Count);
    check_line = std::make_unique<check::Check_Line>(MSComm1, check_status);
    check_line->Attach();
}
