// Binds InttoFloat of "Tindral.dll" and converts the image of 1.0. Prints the
// value, or the loader's error and exits with 1.
#include "convlib/Tindral.h"
#include "platform/loader/Loader.h"

#include <cstdio>

int main()
{
    const auto bound = platform::loader::Bind_Function("Tindral.dll", "InttoFloat");
    if (!bound.address) {
        std::printf("%s\n", bound.error.c_str());
        return 1;
    }
    const auto convert = reinterpret_cast<Tindral_InttoFloat>(bound.address);
    const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3F};
    std::printf("%g\n", double(convert(one)));
    return 0;
}
