#pragma once
// What tests may do to the serial control that the window never does:
// raise an event as the line would.

#include "platform/comm/MSComm.h"

#include <cstdint>

namespace platform::comm {

struct MSComm_Test_Seam {
    static void Raise(MSComm& comm, int16_t code) { comm.Raise(code); }
};

} // namespace platform::comm
