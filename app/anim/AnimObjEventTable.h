#pragma once

#include <string>

namespace application {

// The event numbers of the battle scripts as the animation objects use
// them: names to numbers for the guard events of an object's description,
// the idle and action-end numbers the objects raise themselves, and numbers
// to names for the debug text. The system table, which the battle installs,
// answers from the named action events of "fighter/Game_event.lua"; tests
// install a scripted one. Without either every lookup fails. Game thread
// only.
class AnimObjEventTable {
public:
    virtual ~AnimObjEventTable() = default;

    // The number of the event, -1 when the name is absent.
    virtual int GetEventId(const char16_t* name) const = 0;
    // The name of the event, empty when the number is absent.
    virtual std::string GetEventName(int event) const = 0;
    // "アイドル": inserted when an object steps with no pending event.
    virtual int GetIdleEvent() const = 0;
    // "アクション終了": posted when an action runs out of cells.
    virtual int GetActionEndEvent() const = 0;

    // The installed table, else the system one.
    static const AnimObjEventTable& GetInstance();
    // Sets the system table (the caller keeps it alive).
    static void InstallSystem(const AnimObjEventTable* table) noexcept;
    // Installs a table (the caller keeps it alive); null restores the system
    // one.
    static void Install(const AnimObjEventTable* table) noexcept;
};

} // namespace application
