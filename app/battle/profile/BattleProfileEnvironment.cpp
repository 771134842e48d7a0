#include "app/battle/profile/BattleProfileEnvironment.h"

namespace application {

namespace {

// The environment a test put in place; null: the program's.
BattleProfileEnvironment* g_Current = nullptr;

} // namespace

BattleProfileEnvironment& BattleProfileEnvironment::GetCurrent() { return g_Current ? *g_Current : GetSystem(); }

ScopedBattleProfileEnvironment::ScopedBattleProfileEnvironment(BattleProfileEnvironment& environment)
    : m_Previous(g_Current)
{
    g_Current = &environment;
}

ScopedBattleProfileEnvironment::~ScopedBattleProfileEnvironment() { g_Current = m_Previous; }

} // namespace application
