/*
 * Answers which event table is current from two global pointers, preferring the installed one over
 * the system one and falling back to a table that knows no events, so callers always get a usable
 * reference.
 */
#include "app/anim/AnimObjEventTable.h"

namespace application {

namespace {

// Before the battle installs its table every lookup fails: -1 matches no
// real event number.
class NoEventTable final : public AnimObjEventTable {
public:
    int GetEventId(const char16_t*) const override { return -1; }
    std::string GetEventName(int) const override { return {}; }
    int GetIdleEvent() const override { return -1; }
    int GetActionEndEvent() const override { return -1; }
};

// Constant-initialized, so a table installed during another file's static initialization is not
// overwritten later.
constinit const AnimObjEventTable* g_Installed = nullptr;
constinit const AnimObjEventTable* g_System = nullptr;

} // namespace

const AnimObjEventTable& AnimObjEventTable::GetInstance()
{
    if (g_Installed) return *g_Installed;
    if (g_System) return *g_System;
    static const NoEventTable none;
    return none;
}

void AnimObjEventTable::Install(const AnimObjEventTable* table) noexcept { g_Installed = table; }

void AnimObjEventTable::InstallSystem(const AnimObjEventTable* table) noexcept { g_System = table; }

} // namespace application
