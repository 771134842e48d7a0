#include "app/ui/KitRandom.h"

#include "middleware/uikit/KitState.h"

namespace application {

GameRandom KitRandom;

namespace {

KitRandomSource g_KitRandomSource;

void SeedKitRandom(std::uint32_t seed) { KitRandom.Seed(seed); }

} // namespace

void InstallKitRandom()
{
    middleware::uikit::KitState::GetInstance().SetRandomSource(&g_KitRandomSource);
    SetKitRandomSeeder(&SeedKitRandom);
}

} // namespace application
