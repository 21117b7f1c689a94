// The kit's module players, indexed by the image's mpID. Placeholders until the players exist.

#include "sound/kit.h"
#include "sound/player.h"

namespace sound {

namespace {

struct SilentPlayer final : ModulePlayer {
    KitError init(SoundDevice&) override { return kiterr::ok; }
    KitError play(const Module&, int, int, int) override { return kiterr::ok; }
    KitError tick() override { return kiterr::ok; }
    int tempo() const override { return 125; }
    KitError stop() override { return kiterr::ok; }
    KitError close() override { return kiterr::ok; }
};

SilentPlayer placeholderPlayer;

}  // namespace

const std::array<ModulePlayer*, 3> modulePlayers{&placeholderPlayer, &placeholderPlayer,
                                                       &placeholderPlayer};

}  // namespace sound
