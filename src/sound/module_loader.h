#pragma once
// The module loader on its own: it checks an image and makes it playable in place on whatever
// device it is given, and reports what is wrong instead of ending the program. The kit's
// loadModuleImage and freeModuleImage are these on the kit's device with the kit's error path;
// a test or a tool can load on a device of its own, with no kit running.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sound/device.h"
#include "sound/module.h"

namespace sound {

// Checks the whole image (size bytes) before a byte of it changes, then decodes the samples in
// place and uploads the used instruments to the device, in record order. On success `loaded`
// views the image, which must outlive it; on failure the image's instruments are off the device
// again and the error names the part that is wrong (invalidModule, invalidInstrument,
// invalidPatterns), or the device's or the memory's own error.
KitError loadModule(std::uint8_t* image, std::size_t size, ModulePlayer* player,
                    SoundDevice& device, std::unique_ptr<Module>& loaded);

// Gives the module's instruments on the device and its pattern table back; the first error
// stops the rest, as the kit's shutdown would.
KitError unloadModule(std::unique_ptr<Module> module, SoundDevice& device);

}  // namespace sound
