// The kit's module players, indexed by the image's mpID.

#include "sound/kit.h"
#include "sound/players/tracker_player.h"

namespace sound {

namespace {

TrackerPlayer s3mPlayer(Conventions::s3m());
TrackerPlayer modPlayer(Conventions::mod());
TrackerPlayer mtmPlayer(Conventions::mtm());

}  // namespace

const std::array<ModulePlayer*, 3> modulePlayers{&s3mPlayer, &modPlayer, &mtmPlayer};

}  // namespace sound
