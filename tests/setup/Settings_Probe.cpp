// Saves one key of a settings file and says how it went, for tests that run
// it under the file-system fault shim.
//   setup_settings_probe PATH KEY VALUE   prints "SAVED" or "FAILED errno reason"
#include "platform/comm/Port_Settings.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: setup_settings_probe PATH KEY VALUE\n");
        return 2;
    }
    const platform::comm::Settings_Write w = platform::comm::Write_Settings(argv[1], { { argv[2], argv[3] } });
    if (w)
        std::printf("SAVED\n");
    else
        std::printf("FAILED %d %s\n", w.error, w.Reason().toUtf8().constData());
    return 0;
}
