#pragma once

#include "app/core/Renderer.h"
#include "app/script/LuaCodeContainerBase.h"
#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class FileData;

// The command tables' shared data as far as the script host needs it: the
// main Lua state it was given and "fighter/command_table.lua" run once in a
// fresh environment table, whose registry reference marks it loaded. The
// tables of the fighters are built from it with the command subsystem.
// Game thread only.
class CommandTableFactory {
public:
    class LuaCodeContainer;

    static constexpr const char* kTablePath = "fighter/command_table.lua";
    static constexpr const char* kChunkName = "command_table";

    static CommandTableFactory& GetInstance();

    CommandTableFactory() = default;
    CommandTableFactory(const CommandTableFactory&) = delete;
    CommandTableFactory& operator=(const CommandTableFactory&) = delete;

    bool HasLuaState() const noexcept { return static_cast<bool>(m_State); }
    // Gives the factory its state and starts loading the file into it.
    void Prepare(halde::HdRefCountablePtr<LuaState> state, Renderer& renderer);

    // Makes the environment table and keeps its reference, then compiles the
    // file as chunk "command_table" and runs it there. A compile error is
    // reported and leaves the environment empty; a run error is an error
    // outside any protected call (LuaUnprotectedError).
    void Install(const FileData& contents);

    bool IsLoaded() const noexcept { return m_EnvironmentRef != LUA_NOREF; }
    int GetEnvironmentRef() const noexcept { return m_EnvironmentRef; }

private:
    halde::HdRefCountablePtr<LuaState> m_State;
    int m_EnvironmentRef = LUA_NOREF;
};

// Polls the file's load at frame start (hook code 2).
class CommandTableFactory::LuaCodeContainer final : public LuaCodeContainerBase {
public:
    explicit LuaCodeContainer(CommandTableFactory& factory)
        : LuaCodeContainerBase(kTablePath, Renderer::kHookFrameStart), m_Factory(&factory)
    {
    }

private:
    void Install(const FileData& contents) override { m_Factory->Install(contents); }

    CommandTableFactory* m_Factory;
};

} // namespace application
