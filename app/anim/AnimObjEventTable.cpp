#include "app/anim/AnimObjEventTable.h"

#include "app/battle/NamedEvent.h"

namespace application {

namespace {

// The named action events of the battle scripts. Until their file is loaded
// every lookup fails: -1 matches no real event number.
class SystemEventTable final : public AnimObjEventTable {
public:
    int GetEventId(const char16_t* name) const override { return NamedEvent::GetInstance().GetEventId(name); }
    std::string GetEventName(int event) const override { return NamedEvent::GetInstance().GetEventName(event); }
    int GetIdleEvent() const override { return NamedEvent::GetInstance().GetBuiltinEventId(BuiltinEvent::kIdle); }
    int GetActionEndEvent() const override
    {
        return NamedEvent::GetInstance().GetBuiltinEventId(BuiltinEvent::kActionEnd);
    }
};

const AnimObjEventTable* g_Installed = nullptr;

} // namespace

const AnimObjEventTable& AnimObjEventTable::GetInstance()
{
    if (g_Installed) return *g_Installed;
    static const SystemEventTable system;
    return system;
}

void AnimObjEventTable::Install(const AnimObjEventTable* table) noexcept { g_Installed = table; }

} // namespace application
