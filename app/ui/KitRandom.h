#pragma once

#include "app/script/GameRandom.h"
#include "middleware/uikit/RandomSource.h"

namespace application {

// math.random of movie scripts draws from KitRandom, never from MainRandom or
// StageRandom: movies run only in drawn frames and must not move the battle's
// generators. Reseeded with the others by SeedGameRandom. Game thread only.
extern GameRandom KitRandom;

class KitRandomSource final : public middleware::uikit::RandomSource {
public:
    std::uint32_t NextRandom() override { return KitRandom.Draw(); }
};

// Makes KitRandom the kit's random source and SeedGameRandom's kit seeder.
void InstallKitRandom();

} // namespace application
