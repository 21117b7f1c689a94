#pragma once
// Runs one part-one scene from the state a scene run alone starts in (mode 13h, a zeroed
// virtualScreen, the point store empty), in virtual time with seed 1, and hands every frame to an
// observer as its retrace starts.

#include <cstdint>
#include <functional>

#include "gfx/graphics.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "scenes/part1/point_engine.h"

namespace part1_test {

// Everything the scene left behind, read while its machine is still bound.
using AfterScene = std::function<void(const machine::Machine&)>;
using FrameObserver = std::function<void(std::int64_t frame, const machine::Machine&)>;

// Returns the scene's length: the retraces that started while it ran.
inline std::int64_t runScene(void (*scene)(), const FrameObserver& observe,
                             const AfterScene& after = {}) {
    machine::Machine m(machine::MachineConfig{.virtualTime = true, .seed = 1});
    machine::Bind bind(m);
    gfx::initGraphics();
    scenes::part1::resetPointEngine();
    m.onFrames = [&](std::int64_t first, std::int64_t last, const machine::Machine& state) {
        for (std::int64_t k = first; k <= last; ++k) observe(k, state);
    };
    m.clockMoved();
    scene();
    if (after) after(m);
    return machine::retraceIndexAt(m.clock().now());
}

inline std::uint8_t pixel(const machine::Machine& m, int x, int y) {
    return m.vga[y * machine::screenWidth + x];
}

}  // namespace part1_test
