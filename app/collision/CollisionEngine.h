#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "halde/HdArchivePlain.h"

#include "app/collision/CollisionReactorProxy.h"
#include "app/collision/HitEffectGenerator.h"
#include "app/core/Renderer.h"
#include "app/core/RendererHook.h"
#include "app/script/LuaCodeContainerBase.h"
#include "app/script/LuaState.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class CollisionReactor;
class FileData;

// Which rects of the battle meet and what each meeting produces.
//
// Static data: "fighter/collision_table.lua" run once into the main Lua
// state; the engine keeps registry references to its judge table (which rect
// types interact) and its rect-parameter banks (the numbers every collision
// rect carries), and reads values from them at judgement time, except each
// row's RectHint, copied at load because registration needs it for every
// rect of every frame.
//
// Per frame: objects register their rects during their updates; after both
// sides were updated and moved, JudgeAll separates bodies and runs sensors,
// clashes, guards and bodies, hands every participant its result, spawns hit
// effects, fires detection rects and forgets the frame.
//
// Determinism: parameters are floats (each Lua number cast once, when read),
// rect maths is float as written, and the order of registration, of the
// lists and of the pair tests is the order of results. Nothing is keyed by
// an address; bank ids are found by name through their tables'
// __bank_table_index. Game thread only.
class CollisionEngine {
public:
    // Names one parameter row. Parameter indexes run across two banks:
    // 1..rows(common) are the common bank's rows, the following ones the rows
    // of bank m_BankID.
    struct RectParamSpecifier {
        std::uint32_t m_BankID = 0;    // 0 the common bank
        std::uint32_t m_ParamIndex = 0; // 0 none

        // The archive form: "m_BankID", "m_ParamIndex".
        template <class Archive>
        void serialize(Archive& archive, unsigned int version);
    };

    // A resolved specifier: a bank id and the row in that bank (1-based).
    struct RectParamRow {
        std::uint32_t m_Bank = 0;
        std::uint32_t m_Row = 0;
        friend bool operator==(const RectParamRow&, const RectParamRow&) = default;
    };

    // One judge cell: what the owner of a rect of one type gets when it meets
    // a rect of another type.
    struct JudgeCell {
        int m_Judge = 0;     // event number; 0 nothing happens
        int m_Effect = 0;    // common hit effect; 0 none
        int m_Placement = 0; // 1 at the struck owner, else at the overlap
        friend bool operator==(const JudgeCell&, const JudgeCell&) = default;
    };

    // One rect of one participant in one frame.
    struct RegisteredRect {
        halde::HdRefCountablePtr<collision::CollisionReactorProxy> m_Participant;
        // x, y, w, h: relative and unmirrored when registered, in world space
        // once the pass has prepared it.
        float m_Rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        RectParamSpecifier m_Specifier;
        int m_Hint = 0;
        int m_Side = 0;
        std::uint32_t m_AttackRank = 0;
        float m_AttackScale = 1.0f;
        float m_DefenceScale = 1.0f;
        int m_ComboCount = 0;

        // The participant still has its reactor.
        bool IsLive() const noexcept { return m_Participant->GetReactor() != nullptr; }
    };

    // The five lists of one side, by hint code.
    enum ListKind : int { kPushList, kAttackList, kGuardList, kTargetList, kSensorList, kListCount };

    // Keys of a parameter row by number (1..20), in this order.
    enum ParamKey : int {
        kParamAttack = 1,
        kParamAttackCore,
        kParamHitBack,
        kParamHitStop,
        kParamHitStopCore,
        kParamPushCore,
        kParamPushedCore,
        kParamAttackHard,
        kParamAttackConcept,
        kParamAttackAttribute,
        kParamAttackKind,
        kParamGaugeParam,
        kParamRectType,
        kParamGuardCrash,
        kParamStun,
        kParamHitSlow,
        kParamScore,
        kParamEffect,
        kParamComboLimitRate,
        kParamHitBackPattern,
    };

    class Cleaner;
    class LuaCodeContainer;

    static constexpr const char* kTablePath = "fighter/collision_table.lua";
    // The data path, so that messages name the file.
    static constexpr const char* kChunkName = "@fighter/collision_table.lua";
    static constexpr int kSideCount = 2;
    // Registration side of objects that take part in no collision.
    static constexpr int kNoSide = 2;
    // Half the stage width: the x clamp of registration flag 0x01 and the
    // walls that push corrections keep bodies inside.
    static constexpr float kStageHalfWidth = 789.0f;

    static CollisionEngine& GetInstance();

    // Joins the Cleaner to the renderer's after-draw list.
    explicit CollisionEngine(Renderer& renderer = Renderer::GetInstance());
    virtual ~CollisionEngine();
    CollisionEngine(const CollisionEngine&) = delete;
    CollisionEngine& operator=(const CollisionEngine&) = delete;

    // --- parameter banks --------------------------------------------------

    // Called by every preparation of the game's resources; only the first
    // acts: it takes the main Lua state (or the one given), reads
    // hit_back_coef1 and hit_back_coef2 of GameParams.Player (absent or nil:
    // 1; a value Lua cannot make a number of: 0) and starts loading the
    // table. The reads run protected: a script error there is reported and
    // fatal, and the coefficients stay 1.
    void LoadGameParams(Renderer& renderer = Renderer::GetInstance());
    void LoadGameParams(Renderer& renderer, halde::HdRefCountablePtr<LuaState> mainState);

    // Runs the table file in a fresh, empty environment, keeps references to
    // its judge_table and rect_param, builds the bank list ("common" first,
    // the others in traversal order, each numbered in its table's field
    // __bank_table_index), rewrites numeric strings of the rows as numbers,
    // copies each row's RectHint and finds the named rect types. A compile or
    // run error is reported and fatal (ScriptFatalExit) and loads nothing.
    void LoadTable(const FileData& contents);

    // The judge table's reference is set.
    bool IsLoaded() const noexcept { return m_JudgeTableRef != LUA_NOREF; }
    int GetJudgeTableRef() const noexcept { return m_JudgeTableRef; }
    int GetRectParamRef() const noexcept { return m_RectParamRef; }
    std::size_t GetBankCount() const noexcept { return m_Banks.size(); }

    // {the __bank_table_index of the bank's table (a number or numeric
    // string; 0 when the bank is not a table or the field not a number), 0}.
    // The reads run protected: a script error there is reported and fatal,
    // and answers {0, 0}.
    RectParamSpecifier GetBankSpecifier(const char* bankName) const;

    std::optional<RectParamRow> FindRectParam(const RectParamSpecifier& specifier) const;
    // The value of a key of a resolvable specifier's row: a number, a numeric
    // string converted, anything else 0. Key numbers outside 1..20 read 0.
    float GetRectParam(const RectParamSpecifier& specifier, const char* key) const;
    float GetRectParam(const RectParamSpecifier& specifier, int keyNumber) const;
    // Every key of a resolvable specifier's row, indexed by key number (entry
    // 0 unused), read as GetRectParam reads each: one walk to the row for
    // all of them. All 0 for a specifier that does not resolve.
    using ParamValues = std::array<float, kParamHitBackPattern + 1>;
    ParamValues GetRectParams(const RectParamSpecifier& specifier) const;
    // The row's hint code; none for a specifier that does not resolve.
    std::optional<int> GetRectHint(const RectParamSpecifier& specifier) const;

    // The cell of x's rect type against y's; a participant with the
    // autoguard flag may take the other guard posture's cell, once.
    JudgeCell JudgeRects(const RegisteredRect& x, const RegisteredRect& y) const;

    bool IsGuardRect(const RectParamSpecifier& specifier) const;
    // The row's RectType is the crouching guard's (A), the push's (B), the
    // push-while-down's (C) row.
    bool IsRectTypeA(const RectParamSpecifier& specifier) const;
    bool IsRectTypeB(const RectParamSpecifier& specifier) const;
    bool IsRectTypeC(const RectParamSpecifier& specifier) const;

    float GetHitBackCoef1() const noexcept { return m_HitBackCoef1; }
    float GetHitBackCoef2() const noexcept { return m_HitBackCoef2; }

    // 1-based judge_table rows of the named rect types; 0 none.
    int GetStandGuardType() const noexcept { return m_StandGuardType; }
    int GetCrouchGuardType() const noexcept { return m_CrouchGuardType; }
    int GetPushType() const noexcept { return m_PushType; }
    int GetDownPushType() const noexcept { return m_DownPushType; }

    // --- registration and the judgement pass ------------------------------

    // One rect of `reactor`'s object for this frame. Side 2 (or any side but
    // 0 and 1), a specifier that does not resolve and a negative hint code
    // register nothing. The first rect of a participant in a frame sets its
    // register id, flags and points; later ones leave them alone.
    void RegisterRect(CollisionReactor& reactor, const float (&rect)[4], const RectParamSpecifier& specifier, int side,
                      std::uint32_t registerFlags, std::uint32_t attackRank, float attackScale, float defenceScale,
                      int comboCount);

    // Whether the proxy registered in this frame: its register id names it
    // in this frame's participants. A stale id (one restored from a snapshot
    // taken before the pass) does not count.
    bool IsRegisteredThisFrame(const collision::CollisionReactorProxy& proxy) const noexcept;

    // The frame's pass; ends with Clear.
    void JudgeAll();
    // Forgets the frame's registrations.
    void Clear();

    // Rects that overlap: strictly, touching edges do not.
    static bool Overlaps(const float (&a)[4], const float (&b)[4]) noexcept;

    void SetHitEffectGenerator(halde::HdRefCountablePtr<HitEffectGenerator::WeakProxy> generator);
    const halde::HdRefCountablePtr<HitEffectGenerator::WeakProxy>& GetHitEffectGenerator() const noexcept
    {
        return m_EffectGenerator;
    }

    // Handicap rates of a side (1 at creation); other sides are ignored.
    void SetAttackRate(int side, float rate);
    void SetDefenceRate(int side, float rate);
    float GetAttackRate(int side) const noexcept { return IsSide(side) ? m_AttackRate[side] : 1.0f; }
    float GetDefenceRate(int side) const noexcept { return IsSide(side) ? m_DefenceRate[side] : 1.0f; }

    const std::vector<RegisteredRect>& GetList(int side, ListKind kind) const { return m_Lists[side][kind]; }
    const std::vector<halde::HdRefCountablePtr<collision::CollisionReactorProxy>>& GetRegistered() const noexcept
    {
        return m_Registered;
    }
    std::uint32_t GetRegisterCount() const noexcept { return m_RegisterCount; }

protected:
    // One attack rect strikes another rect: called for overlapping rects of
    // live participants, attacks against guards, against targets, and both
    // ways between clashing attacks. Applies the freshness rule, gives the
    // attacker its judge event, and for a hit adds damage, hit-stop or slow
    // motion, knock-back, gauge marks, score, stun or guard crash and the
    // hit effect into both participants' results; several hits of a frame
    // add up or compete field by field. Virtual so that tests can watch the
    // pass's order of calls.
    virtual void JudgeHit(RegisteredRect& attack, RegisteredRect& struck);

private:
    struct ParamBank {
        int m_Ref = LUA_NOREF;
        std::string m_Name;
        // Entry i (1..rows) the RectHint of row i; entry 0 stays 0.
        std::vector<std::int32_t> m_Hints;
        std::uint32_t GetRowCount() const noexcept { return static_cast<std::uint32_t>(m_Hints.size() - 1); }
    };
    using List = std::vector<RegisteredRect>;

    static bool IsSide(int side) noexcept { return side == 0 || side == 1; }

    void ReadHitBackCoefs();
    void FindNamedRectTypes(lua_State* state, int judgeTable);
    // Pushes the row's table, or nil.
    void PushRow(lua_State* state, const RectParamRow& row) const;
    int GetRectType(const RectParamSpecifier& specifier) const;
    JudgeCell ReadJudgeCell(lua_State* state, int judgeTable, int typeA, int typeB) const;

    void PrepareJudge();
    void JudgePush(RegisteredRect& a, RegisteredRect& b);
    void JudgeSensorList(List& sensors, List& targets);
    void JudgeClash(RegisteredRect& a, RegisteredRect& b);
    void JudgeAttackList(List& attacks, List& targets);
    void ReactAll();
    void JudgeDetectRects();

    halde::HdRefCountablePtr<LuaState> m_State;
    int m_JudgeTableRef = LUA_NOREF;
    int m_RectParamRef = LUA_NOREF;
    std::vector<ParamBank> m_Banks;
    int m_StandGuardType = 0;
    int m_CrouchGuardType = 0;
    int m_PushType = 0;
    int m_DownPushType = 0;
    float m_HitBackCoef1 = 1.0f;
    float m_HitBackCoef2 = 1.0f;

    std::array<std::array<List, kListCount>, kSideCount> m_Lists;
    std::vector<halde::HdRefCountablePtr<collision::CollisionReactorProxy>> m_Registered;
    std::uint32_t m_RegisterCount = 0;
    halde::HdRefCountablePtr<HitEffectGenerator::WeakProxy> m_EffectGenerator;
    float m_AttackRate[kSideCount] = {1.0f, 1.0f};
    float m_DefenceRate[kSideCount] = {1.0f, 1.0f};
    std::unique_ptr<Cleaner> m_Cleaner;
};

// Empties the frame's registrations after drawing (hook code 4), so they
// never outlive the frame even when no pass ran.
class CollisionEngine::Cleaner final : public RendererHook {
public:
    Cleaner(CollisionEngine& engine, Renderer& renderer) : m_Engine(&engine)
    {
        JoinRendererList(renderer, Renderer::kHookAfterDraw);
    }

    void OnRendererEvent(int) override { m_Engine->Clear(); }

private:
    CollisionEngine* m_Engine;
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

HD_ARCHIVE_PLAIN(application::CollisionEngine::RectParamSpecifier)
