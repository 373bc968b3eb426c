// What binding InttoFloat costs at the first reading, now that the library
// is first loaded and called by the checker in a process of its own: every
// round binds it afresh, checker included (the library itself is mapped in
// this process once; later rounds find it mapped).
#include "platform/loader/Loader.h"

#include "tools/harness/Measure.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const int64_t start = Monotonic_Ns();
        const auto bound = platform::loader::Bind_Function("Tindral.dll", "InttoFloat");
        ms.push_back(double(Monotonic_Ns() - start) / 1e6);
        if (!bound.address) {
            std::printf("binding failed: %s\n", bound.error.c_str());
            return 1;
        }
    }
    const double first = ms.front();
    std::printf("binding InttoFloat with the checker, %d rounds: first %.2f ms, median %.2f ms, worst %.2f ms\n",
                rounds, first, Median(ms), *std::max_element(ms.begin(), ms.end()));
    return 0;
}
