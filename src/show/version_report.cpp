#include "show/version_report.h"

#include <sys/utsname.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#else
#include <sys/sysinfo.h>
#endif

#include <array>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "gfx/build_report.h"
#include "machine/machine.h"
#include "scenes/ending/ending.h"
#include "scenes/intro/intro.h"
#include "scenes/part1/part1.h"
#include "scenes/part2/part2.h"
#include "scenes/part3/part3.h"

namespace show {

namespace {

// The three host figures stand in for what DOS and the run-time library reported; docs/show.md
// lists them for users.
//
// DOS version: the host kernel's release, its first two numbers ("6.1.0-18" reports 6.1), being
// the operating system under the program as DOS was. 0.0 when the kernel does not tell.
std::pair<int, int> hostSystemVersion() {
    utsname name{};
    int major = 0, minor = 0;
    if (uname(&name) == 0) std::sscanf(name.release, "%d.%d", &major, &minor);
    return {major, minor};
}

// Coprocessor class: a host whose float and double are IEEE 754 does hardware floating point
// as the 80387 did (class 3); any other is reported as not recognised (class 0).
constexpr int hostCoprocessorClass() {
    return std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559 ? 3 : 0;
}

// Free memory: the bytes of physical memory the kernel reports as free right now, the nearest
// host figure to what a far allocation could still get. 0 when the kernel does not tell. The
// one figure fills both lines, as both did in the show's memory model.
// In a browser page there is no kernel to ask: the memory the page's heap can still grow into
// stands in.
long hostFreeMemoryBytes() {
#ifdef __EMSCRIPTEN__
    return static_cast<long>(emscripten_get_heap_max() - emscripten_get_heap_size());
#else
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    return static_cast<long>(info.freeram * info.mem_unit);
#endif
}

constexpr std::array<std::string_view, 4> coprocessorLines = {
    "Coprocessor not present or of unknown type\n",
    "8087 coprocessor found\n",
    "80287 coprocessor found\n",
    "80387 coprocessor found\n",
};

void print(std::string_view text) {
    machine::consoleWrite(text);
}

}  // namespace

std::string_view coprocessorLine(int coprocessorClass) {
    if (coprocessorClass < 0 || coprocessorClass >= static_cast<int>(coprocessorLines.size()))
        return {};
    return coprocessorLines[static_cast<std::size_t>(coprocessorClass)];
}

void printVersionReport() {
    print("\nNightcarnival v1.0f - a night fair in 320 x 200, by Moonwake\n");
    const auto [major, minor] = hostSystemVersion();
    print("\nDos version: " + std::to_string(major) + "." + std::to_string(minor) + "\n");
    print(coprocessorLine(hostCoprocessorClass()));
    const std::string freeBytes = std::to_string(hostFreeMemoryBytes());
    print("Dos coreleft(): " + freeBytes + "\n");
    print("Dos farcoreleft(): " + freeBytes + "\n");
    print("\n");
    gfx::printBuildLine("MWK", __DATE__, __TIME__);
    scenes::printIntroBuildLine();
    scenes::printPart1BuildLine();
    scenes::printPart2BuildLine();
    scenes::printPart3BuildLine();
    scenes::printEndingBuildLine();
}

}  // namespace show
