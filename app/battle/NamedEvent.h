#pragma once

#include "app/core/Renderer.h"
#include "app/script/LuaCodeContainerBase.h"
#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class FileData;

// The named action events of "fighter/Game_event.lua" as far as the script
// host needs them: the main Lua state it was given and the registry
// reference of the file's global event_table, which marks it loaded. The
// lookups by name and number come with the battle subsystem. Game thread
// only.
class NamedEvent {
public:
    class LuaCodeContainer;

    static constexpr const char* kEventPath = "fighter/Game_event.lua";
    static constexpr const char* kChunkName = "Game_event";

    static NamedEvent& GetInstance();

    NamedEvent() = default;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    bool HasLuaState() const noexcept { return static_cast<bool>(m_State); }
    // Gives the component its state and starts loading the file into it.
    void Prepare(halde::HdRefCountablePtr<LuaState> state, Renderer& renderer);

    // Runs the file as chunk "Game_event" in the state's globals and keeps a
    // reference to its event_table. A compile error is reported and leaves
    // the component unloaded; a run error is an error outside any protected
    // call (LuaUnprotectedError).
    void Load(const FileData& contents);

    bool IsLoaded() const noexcept { return m_EventListRef != LUA_NOREF; }
    int GetEventListRef() const noexcept { return m_EventListRef; }

private:
    halde::HdRefCountablePtr<LuaState> m_State;
    int m_EventListRef = LUA_NOREF;
};

// Polls the file's load after drawing (hook code 4).
class NamedEvent::LuaCodeContainer final : public LuaCodeContainerBase {
public:
    explicit LuaCodeContainer(NamedEvent& events)
        : LuaCodeContainerBase(kEventPath, Renderer::kHookAfterDraw), m_Events(&events)
    {
    }

private:
    void Install(const FileData& contents) override { m_Events->Load(contents); }

    NamedEvent* m_Events;
};

} // namespace application
