#pragma once
// State that belongs to one run of a program but not to the PC itself: the toolkit's off-screen
// picture, the sound kit and its players, a scene's engine. Each layer above the machine keeps
// such state in a struct of its own and reaches it through the machine bound to the run
// (machine::current().runLocal<T>()), so two runs in one process, one after the other or one
// bound inside another, never see each other's state, and the machine needs to know nothing of
// what the layers keep.
//
// A T is made, default-constructed, the first time the run asks for it, and destroyed with the
// machine, in the reverse order of making, as statics would be at the end of a process.

#include <cstddef>
#include <memory>
#include <vector>

namespace machine {

class RunLocals {
  public:
    RunLocals() = default;
    RunLocals(const RunLocals&) = delete;
    RunLocals& operator=(const RunLocals&) = delete;
    ~RunLocals();

    template <class T>
    T& get() {
        const std::size_t slot = slotOf<T>();
        if (slot < bySlot_.size() && bySlot_[slot]) return *static_cast<T*>(bySlot_[slot]);
        // Made before it is filed: T's constructor may ask for state of its own.
        auto object = std::make_unique<T>();
        file(slot, object.get(), [](void* p) { delete static_cast<T*>(p); });
        return *object.release();
    }

  private:
    struct Owned {
        std::size_t slot;
        void* object;
        void (*destroy)(void*);
    };

    // Each type asks once for a slot number of its own, the same in every run. The lookup on
    // every use is an index, not a search: the toolkit asks once for each pixel it draws.
    static std::size_t newSlot();
    template <class T>
    static std::size_t slotOf() {
        static const std::size_t slot = newSlot();
        return slot;
    }
    void file(std::size_t slot, void* object, void (*destroy)(void*));

    std::vector<void*> bySlot_;
    std::vector<Owned> owned_;  // in the order they were made
};

}  // namespace machine
