#include "machine/run_locals.h"

#include <atomic>

namespace machine {

RunLocals::~RunLocals() {
    while (!owned_.empty()) {
        const Owned last = owned_.back();
        owned_.pop_back();
        bySlot_[last.slot] = nullptr;
        last.destroy(last.object);
    }
}

std::size_t RunLocals::newSlot() {
    // Numbers types, not runs: the one count in the process that every run shares.
    static std::atomic<std::size_t> next{0};
    return next++;
}

void RunLocals::file(std::size_t slot, void* object, void (*destroy)(void*)) {
    if (slot >= bySlot_.size()) bySlot_.resize(slot + 1, nullptr);
    owned_.push_back({slot, object, destroy});  // when this throws, the caller still owns it
    bySlot_[slot] = object;
}

}  // namespace machine
