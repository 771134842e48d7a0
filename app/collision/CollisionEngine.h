#pragma once

#include <cstdint>

#include "app/core/Renderer.h"
#include "app/script/LuaCodeContainerBase.h"
#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class FileData;

// The collision engine's static data as far as the script host and the
// animation banks need it: "fighter/collision_table.lua" run once into the
// main Lua state, the registry references of its judge table and its
// rect-parameter banks, the bank ids by bank name, and the guard push-back
// coefficients of GameParams.Player. The judgement itself comes with the
// collision subsystem. Game thread only.
class CollisionEngine {
public:
    // Names one parameter row: the bank (0 is the common bank) and the row
    // index (1-based; 0 none).
    struct RectParamSpecifier {
        std::uint32_t m_BankID = 0;
        std::uint32_t m_ParamIndex = 0;
    };

    class LuaCodeContainer;

    static constexpr const char* kTablePath = "fighter/collision_table.lua";
    // The data path, so that messages name the file.
    static constexpr const char* kChunkName = "@fighter/collision_table.lua";

    static CollisionEngine& GetInstance();

    CollisionEngine() = default;
    CollisionEngine(const CollisionEngine&) = delete;
    CollisionEngine& operator=(const CollisionEngine&) = delete;

    // Called by every preparation of the game's resources. The first call
    // takes a reference to the main Lua state and starts loading the table;
    // every call reads hit_back_coef1 and hit_back_coef2 of GameParams.Player
    // (absent or nil: 1; a value Lua cannot make a number of: 0). The reads
    // run protected: a script error there is reported and fatal, and the
    // coefficients stay as they were.
    void LoadGameParams(Renderer& renderer = Renderer::GetInstance());

    // Runs the table file in a fresh, empty environment and keeps references
    // to its judge_table and rect_param; numbers the banks of rect_param in
    // their field __bank_table_index ("common" is 0, the others follow in
    // traversal order). A compile or run error is reported and fatal: it is
    // recorded (ScriptFatalExit) and the program stops in order.
    void LoadTable(const FileData& contents);

    // The judge table's reference is set.
    bool IsLoaded() const noexcept { return m_JudgeTableRef != LUA_NOREF; }
    int GetJudgeTableRef() const noexcept { return m_JudgeTableRef; }
    int GetRectParamRef() const noexcept { return m_RectParamRef; }

    // {the __bank_table_index of the bank's table (a number or numeric
    // string; 0 when the bank is not a table or the field not a number), 0}.
    RectParamSpecifier GetBankSpecifier(const char* bankName) const;

    float GetHitBackCoef1() const noexcept { return m_HitBackCoef1; }
    float GetHitBackCoef2() const noexcept { return m_HitBackCoef2; }

private:
    void ReadHitBackCoefs();
    void NumberBanks();

    halde::HdRefCountablePtr<LuaState> m_State;
    int m_JudgeTableRef = LUA_NOREF;
    int m_RectParamRef = LUA_NOREF;
    float m_HitBackCoef1 = 1.0f;
    float m_HitBackCoef2 = 1.0f;
};

// Polls the table's load after drawing (hook code 4).
class CollisionEngine::LuaCodeContainer final : public LuaCodeContainerBase {
public:
    explicit LuaCodeContainer(CollisionEngine& engine)
        : LuaCodeContainerBase(kTablePath, Renderer::kHookAfterDraw), m_Engine(&engine)
    {
    }

private:
    void Install(const FileData& contents) override { m_Engine->LoadTable(contents); }

    CollisionEngine* m_Engine;
};

} // namespace application
