// The kit's module players, indexed by the image's mpID.

#include "machine/machine.h"
#include "sound/kit.h"
#include "sound/players/tracker_player.h"

namespace sound {

namespace {

// A player keeps its song's position and channels between ticks, so each run has its own three.
struct RunPlayers {
    TrackerPlayer s3m{Conventions::s3m()};
    TrackerPlayer mod{Conventions::mod()};
    TrackerPlayer mtm{Conventions::mtm()};
    const std::array<ModulePlayer*, 3> byMpID{&s3m, &mod, &mtm};
};

}  // namespace

const std::array<ModulePlayer*, 3>& modulePlayers() {
    return machine::current().runLocal<RunPlayers>().byMpID;
}

TrackerPlayer& runTrackerPlayer(ModuleType type) {
    RunPlayers& players = machine::current().runLocal<RunPlayers>();
    switch (type) {
        case ModuleType::Mod:
            return players.mod;
        case ModuleType::Mtm:
            return players.mtm;
        case ModuleType::S3m:
            break;
    }
    return players.s3m;
}

}  // namespace sound
