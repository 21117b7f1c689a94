#pragma once
// Limits every part of the kit agrees on, in a header of their own so that the device interface
// and the image builder can both be included in one file.

namespace sound {

inline constexpr int maxChannels = 32;  // channels a module plays, and channels a device mixes

}  // namespace sound
