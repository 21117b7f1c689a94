#pragma once
// The C library's rand()/srand() as the show saw them, made identical on every platform:
// a 32-bit linear congruential generator whose visible value is bits 16 to 30 of the state.

#include <cstdint>

namespace machine {

class Rng {
  public:
    void seed(std::uint32_t s) { state_ = s; }
    // The next value, 0 to 32767.
    int next() {
        state_ = state_ * 22695477u + 1u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

  private:
    std::uint32_t state_ = 1;
};

}  // namespace machine
