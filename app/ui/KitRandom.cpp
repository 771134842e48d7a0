#include "app/ui/KitRandom.h"

#include "middleware/uikit/KitState.h"

namespace application {

GameRandom KitRandom;

namespace {

KitRandomSource g_KitRandomSource;

// A fresh generator, as the battle's are replaced: Seed alone would keep the
// carry and index, and equal seeds would not give equal draws.
void SeedKitRandom(std::uint32_t seed) { KitRandom = GameRandom(seed); }

} // namespace

void InstallKitRandom()
{
    middleware::uikit::KitState::GetInstance().SetRandomSource(&g_KitRandomSource);
    SetKitRandomSeeder(&SeedKitRandom);
}

} // namespace application
