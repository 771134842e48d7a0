#pragma once

#include "app/core/Renderer.h"
#include "app/script/LuaCodeContainerBase.h"
#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class FileData;

// The command tables' shared data: the main Lua state it was given and
// "fighter/command_table.lua" run once in a fresh, empty environment table,
// whose registry reference marks it loaded and keeps the file's tables for
// the life of the process; then the rapid-fire rates of GameParams.Player.
// Each fighter's CommandTable is built from it. Game thread only.
class CommandTableFactory {
public:
    class LuaCodeContainer;

    static constexpr const char* kTablePath = "fighter/command_table.lua";
    static constexpr const char* kChunkName = "@fighter/command_table.lua";

    static CommandTableFactory& GetInstance();

    CommandTableFactory() = default;
    // A factory on a state of its own, loaded by Install (tests, tools).
    explicit CommandTableFactory(halde::HdRefCountablePtr<LuaState> state) : m_State(std::move(state)) {}
    CommandTableFactory(const CommandTableFactory&) = delete;
    CommandTableFactory& operator=(const CommandTableFactory&) = delete;

    bool HasLuaState() const noexcept { return static_cast<bool>(m_State); }
    const halde::HdRefCountablePtr<LuaState>& GetLuaState() const noexcept { return m_State; }
    // Gives the factory its state and starts loading the file into it.
    void Prepare(halde::HdRefCountablePtr<LuaState> state, Renderer& renderer);

    // Makes the environment table and keeps its reference, compiles the file
    // under its data path, runs it there and reads the rapid-fire rates
    // (command_weak_rapid_fire_rate and command_strong_rapid_fire_rate of
    // GameParams.Player; absent or not a number: 0). A compile or run error
    // is fatal as for the collision table: it is reported and the program
    // stops through its shutdown (LuaUnprotectedError); the factory stays
    // unloaded. The rates are read under a protected call: a read that
    // raises (a metamethod of GameParams) is reported and recorded as fatal
    // (ScriptFatalExit::Record, which the loader turns into the ordered
    // stop), and the rates keep their values.
    void Install(const FileData& contents);
    void Install(std::string_view text);

    bool IsLoaded() const noexcept { return m_EnvironmentRef != LUA_NOREF; }
    int GetEnvironmentRef() const noexcept { return m_EnvironmentRef; }

private:
    void ReadRapidFireRates();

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
