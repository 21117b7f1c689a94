#include "show/version_report.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdio>
#include <string>

#include "gfx/build_report.h"
#include "machine/machine.h"
#include "scenes/ending/ending.h"
#include "scenes/intro/intro.h"
#include "scenes/part1/part1.h"
#include "scenes/part2/part2.h"
#include "scenes/part3/part3.h"

namespace show {

namespace {

// The host stands in for DOS: the kernel's major and minor release numbers are the version.
std::pair<int, int> hostVersion() {
    utsname name{};
    int major = 0, minor = 0;
    if (uname(&name) == 0) std::sscanf(name.release, "%d.%d", &major, &minor);
    return {major, minor};
}

// Every host this runs on has an IEEE floating-point unit, the heir of the 80387.
constexpr int kCoprocessorClass = 3;

// The memory still free for allocation: the host's available memory.
long freeMemoryBytes() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    return static_cast<long>(info.freeram * info.mem_unit);
}

void print(const std::string& text) {
    machine::consoleWrite(text);
}

}  // namespace

void printVersionReport() {
    print("\nNightcarnival v1.0f - a night fair in 320 x 200, by Moonwake\n");
    const auto [major, minor] = hostVersion();
    print("\nDos version: " + std::to_string(major) + "." + std::to_string(minor) + "\n");
    switch (kCoprocessorClass) {
        case 0:
            print("Coprocessor not present or of unknown type\n");
            break;
        case 1:
            print("8087 coprocessor found\n");
            break;
        case 2:
            print("80287 coprocessor found\n");
            break;
        case 3:
            print("80387 coprocessor found\n");
            break;
        default:
            break;
    }
    const long free = freeMemoryBytes();
    print("Dos coreleft(): " + std::to_string(free) + "\n");
    print("Dos farcoreleft(): " + std::to_string(free) + "\n");
    print("\n");
    gfx::printBuildLine("MWK", __DATE__, __TIME__);
    scenes::printIntroBuildLine();
    scenes::printPart1BuildLine();
    scenes::printPart2BuildLine();
    scenes::printPart3BuildLine();
    scenes::printEndingBuildLine();
}

}  // namespace show
