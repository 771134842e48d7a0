#include "app/collision/CollisionEngine.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/script/LuaNumber.h"
#include "app/io/FileData.h"
#include "app/script/GameScripter.h"
#include "app/script/LuaProtectedCall.h"
#include "app/script/ScriptFatalExit.h"

namespace application {

namespace {


constexpr const char* kCommonBank = "common";
constexpr const char* kBankIndexField = "__bank_table_index";
constexpr const char* kRectHintKey = "RectHint";
constexpr const char* kNameKey = "NAME";

// The named rect types, as UTF-8.
constexpr std::string_view kStandGuardName = "立ちガード";
constexpr std::string_view kCrouchGuardName = "屈みガード";
constexpr std::string_view kPushName = "押しあたり";
constexpr std::string_view kDownPushName = "ダウン中押しあたり";

// Key numbers 1..20, in the order of ParamKey.
constexpr const char* kParamKeys[] = {
    "Attack",        "AttackCore", "HitBack",      "HitStop",         "HitStopCore",
    "PushCore",      "PushedCore", "AttackHard",   "AttackConcept",   "AttackAttribute",
    "AttackKind",    "GaugeParam", "RectType",     "guard_crash",     "stun",
    "HitSlow",       "Score",      "Effect",       "ComboLimitRate",  "HitBackPattern",
};
constexpr int kParamKeyCount = static_cast<int>(sizeof kParamKeys / sizeof kParamKeys[0]);
static_assert(kParamKeyCount == CollisionEngine::kParamHitBackPattern);

// Reads key of the table on the top: absent or nil gives 1, anything else
// Lua's number conversion (0 for a non-number).
float ReadCoef(lua_State* state, const char* key)
{
    lua_getfield(state, -1, key);
    const float value = lua_isnil(state, -1) ? 1.0f : static_cast<float>(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return value;
}

// The rows of the bank table at `bank`: numeric strings rewritten in place
// as numbers, and the RectHint of each row (0 without one).
std::vector<std::int32_t> ReadBankHints(lua_State* state, int bank)
{
    const auto rows = static_cast<int>(lua_objlen(state, bank));
    std::vector<std::int32_t> hints(static_cast<std::size_t>(rows) + 1, 0);
    for (int i = 1; i <= rows; ++i) {
        lua_rawgeti(state, bank, i);
        const int row = lua_gettop(state);
        if (lua_istable(state, row)) {
            lua_pushnil(state);
            while (lua_next(state, row) != 0) {
                // The key is a string here, so reading it never converts it
                // under the traversal.
                if (lua_type(state, -2) == LUA_TSTRING && lua_isnumber(state, -1)) {
                    const lua_Number value = lua_tonumber(state, -1);
                    if (lua_type(state, -1) == LUA_TSTRING) {
                        // Assigning an existing field keeps the traversal valid.
                        lua_pushvalue(state, -2);
                        lua_pushnumber(state, value);
                        lua_rawset(state, row);
                    }
                    if (std::string_view(lua_tostring(state, -2)) == kRectHintKey) {
                        hints[static_cast<std::size_t>(i)] = LuaNumberToInt32(value);
                    }
                }
                lua_pop(state, 1);
            }
        }
        lua_settop(state, row - 1);
    }
    return hints;
}

// A Lua value as a number: a number, a numeric string converted, else 0.
lua_Number ToNumberOrZero(lua_State* state, int index)
{
    return lua_isnumber(state, index) ? lua_tonumber(state, index) : 0.0;
}

// Appends a bank for each string key of the rect_param table at `params`
// (the common bank first), each numbered in its table by its place. A
// template over the engine's private bank record.
template <class ParamBank>
void ReadParamBanks(lua_State* state, int params, std::vector<ParamBank>& banks)
{
    lua_pushnil(state);
    while (lua_next(state, params) != 0) {
        if (lua_type(state, -2) == LUA_TSTRING && lua_istable(state, -1)) {
            ParamBank bank;
            bank.m_Name = lua_tostring(state, -2);
            bank.m_Hints = ReadBankHints(state, lua_gettop(state));
            lua_pushvalue(state, -1);
            bank.m_Ref = luaL_ref(state, LUA_REGISTRYINDEX);
            if (bank.m_Name == kCommonBank) {
                banks.insert(banks.begin(), std::move(bank));
            } else {
                banks.push_back(std::move(bank));
            }
        }
        lua_pop(state, 1);
    }
    for (std::size_t id = 0; id < banks.size(); ++id) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, banks[id].m_Ref);
        lua_pushnumber(state, static_cast<lua_Number>(id));
        lua_setfield(state, -2, kBankIndexField);
        lua_pop(state, 1);
    }
}

// Runs the chunk of the registry reference with a fresh table as its
// environment and leaves that table on the stack: its index.
int RunInOwnEnvironment(lua_State* state, int chunk)
{
    lua_newtable(state);
    const int environment = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, chunk);
    lua_pushvalue(state, environment);
    lua_setfenv(state, -2);
    lua_call(state, 0, 0);
    return environment;
}

} // namespace

CollisionEngine& CollisionEngine::GetInstance()
{
    static CollisionEngine instance;
    return instance;
}

CollisionEngine::CollisionEngine(Renderer& renderer)
    : m_EffectGenerator(halde::MakeRefCounted<HitEffectGenerator::WeakProxy>()),
      m_Cleaner(std::make_unique<Cleaner>(*this, renderer))
{
}

// The Lua state may be gone by now: the references die with it.
CollisionEngine::~CollisionEngine() = default;

void CollisionEngine::ReleaseLuaState()
{
    if (m_State) {
        luaL_unref(m_State->GetState(), LUA_REGISTRYINDEX, m_JudgeTableRef);
        luaL_unref(m_State->GetState(), LUA_REGISTRYINDEX, m_RectParamRef);
    }
    m_JudgeTableRef = LUA_NOREF;
    m_RectParamRef = LUA_NOREF;
    m_State.Reset();
}

void CollisionEngine::LoadGameParams(Renderer& renderer)
{
    if (m_State) return;
    LoadGameParams(renderer, GameScripter::GetMainLuaState());
}

// Tuning values are read once: the first preparation takes the state, and
// later ones find it held and do nothing.
void CollisionEngine::LoadGameParams(Renderer& renderer, halde::HdRefCountablePtr<LuaState> mainState)
{
    if (m_State || !mainState) return;
    m_State = std::move(mainState);
    ReadHitBackCoefs();
    LuaCodeContainerBase::Launch<LuaCodeContainer>(renderer, *this);
}

// Runs inside the game coroutine (GameResourcesPrepare), on the main state's
// stack: GameParams may carry metamethods, so the reads run protected.
void CollisionEngine::ReadHitBackCoefs()
{
    float coef1 = m_HitBackCoef1;
    float coef2 = m_HitBackCoef2;
    const bool read = CallLuaProtected(m_State->GetState(), [&](lua_State* state) {
        lua_getglobal(state, "GameParams");
        if (!lua_istable(state, -1)) return;
        lua_getfield(state, -1, "Player");
        if (!lua_istable(state, -1)) return;
        coef1 = ReadCoef(state, "hit_back_coef1");
        coef2 = ReadCoef(state, "hit_back_coef2");
    });
    if (!read) return;
    m_HitBackCoef1 = coef1;
    m_HitBackCoef2 = coef2;
}

// The game cannot judge anything without the table: a compile or run error
// is reported and stops the program in order.
void CollisionEngine::LoadTable(const FileData& contents)
{
    if (!m_State || IsLoaded()) return;
    lua_State* main = m_State->GetState();
    const int top = lua_gettop(main);
    const std::string_view text = contents.GetText();
    if (m_State->LoadBuffer(text.data(), text.size(), kChunkName) != 0) {
        // Reported by LoadBuffer.
        lua_settop(main, top);
        ScriptFatalExit::Record();
        return;
    }
    const int chunk = luaL_ref(main, LUA_REGISTRYINDEX);
    int judgeTable = LUA_NOREF;
    int rectParam = LUA_NOREF;
    std::vector<ParamBank> banks;
    const bool ran = CallLuaProtected(main, [&](lua_State* state) {
        const int environment = RunInOwnEnvironment(state, chunk);
        lua_getfield(state, environment, "judge_table");
        const int judge = lua_gettop(state);
        lua_getfield(state, environment, "rect_param");
        const int params = lua_gettop(state);
        // Banks made before an error are released with the others.
        if (lua_istable(state, params)) ReadParamBanks(state, params, banks);
        if (lua_istable(state, judge)) FindNamedRectTypes(state, judge);
        lua_pushvalue(state, judge);
        judgeTable = luaL_ref(state, LUA_REGISTRYINDEX);
        lua_pushvalue(state, params);
        rectParam = luaL_ref(state, LUA_REGISTRYINDEX);
    });
    luaL_unref(main, LUA_REGISTRYINDEX, chunk);
    lua_settop(main, top);
    if (!ran) {
        luaL_unref(main, LUA_REGISTRYINDEX, judgeTable);
        luaL_unref(main, LUA_REGISTRYINDEX, rectParam);
        for (const ParamBank& bank : banks) luaL_unref(main, LUA_REGISTRYINDEX, bank.m_Ref);
        m_StandGuardType = m_CrouchGuardType = m_PushType = m_DownPushType = 0;
        return;
    }
    m_JudgeTableRef = judgeTable;
    m_RectParamRef = rectParam;
    m_Banks = std::move(banks);
}

// Byte for byte; the last row carrying a name wins.
void CollisionEngine::FindNamedRectTypes(lua_State* state, int judgeTable)
{
    const auto rows = static_cast<int>(lua_objlen(state, judgeTable));
    for (int i = 1; i <= rows; ++i) {
        lua_rawgeti(state, judgeTable, i);
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, kNameKey);
            if (lua_type(state, -1) == LUA_TSTRING) {
                std::size_t length = 0;
                const char* text = lua_tolstring(state, -1, &length);
                const std::string_view name(text, length);
                if (name == kStandGuardName) m_StandGuardType = i;
                if (name == kCrouchGuardName) m_CrouchGuardType = i;
                if (name == kPushName) m_PushType = i;
                if (name == kDownPushName) m_DownPushType = i;
            }
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
}

// Asked by native code that may run inside the game coroutine, of tables
// that scripts can reach: the reads run protected (a failure is reported,
// fatal, and answers {0, 0}).
CollisionEngine::RectParamSpecifier CollisionEngine::GetBankSpecifier(const char* bankName) const
{
    RectParamSpecifier specifier;
    if (!m_State || m_RectParamRef == LUA_NOREF || !bankName) return specifier;
    std::uint32_t bankId = 0;
    const int rectParamRef = m_RectParamRef;
    const bool read = CallLuaProtected(m_State->GetState(), [&](lua_State* state) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, rectParamRef);
        if (!lua_istable(state, -1)) return;
        lua_pushstring(state, bankName);
        lua_rawget(state, -2);
        if (!lua_istable(state, -1)) return;
        lua_pushstring(state, kBankIndexField);
        lua_rawget(state, -2);
        if (!lua_isnumber(state, -1)) return;
        const std::int32_t id = LuaNumberToInt32(lua_tonumber(state, -1));
        if (id >= 0) bankId = static_cast<std::uint32_t>(id);
    });
    if (read) specifier.m_BankID = bankId;
    return specifier;
}

std::optional<CollisionEngine::RectParamRow> CollisionEngine::FindRectParam(const RectParamSpecifier& specifier) const
{
    const std::uint32_t index = specifier.m_ParamIndex;
    const std::uint32_t bank = specifier.m_BankID;
    if (index == 0 || m_Banks.empty() || bank >= m_Banks.size()) return std::nullopt;
    const std::uint32_t commonRows = m_Banks[0].GetRowCount();
    if (index <= commonRows) return RectParamRow{0, index};
    if (bank == 0) return std::nullopt;
    const std::uint32_t row = index - commonRows;
    if (row > m_Banks[bank].GetRowCount()) return std::nullopt;
    return RectParamRow{bank, row};
}

std::optional<int> CollisionEngine::GetRectHint(const RectParamSpecifier& specifier) const
{
    const std::optional<RectParamRow> row = FindRectParam(specifier);
    if (!row) return std::nullopt;
    return m_Banks[row->m_Bank].m_Hints[row->m_Row];
}

// Raw reads: the judgement never runs a metamethod, so it needs no
// protected call.
void CollisionEngine::PushRow(lua_State* state, const RectParamRow& row) const
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_Banks[row.m_Bank].m_Ref);
    if (lua_istable(state, -1)) {
        lua_rawgeti(state, -1, static_cast<int>(row.m_Row));
    } else {
        lua_pushnil(state);
    }
    lua_remove(state, -2);
}

float CollisionEngine::GetRectParam(const RectParamSpecifier& specifier, const char* key) const
{
    const std::optional<RectParamRow> row = FindRectParam(specifier);
    if (!row || !m_State || !key) return 0.0f;
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    float value = 0.0f;
    PushRow(state, *row);
    if (lua_istable(state, -1)) {
        lua_pushstring(state, key);
        lua_rawget(state, -2);
        value = static_cast<float>(ToNumberOrZero(state, -1));
    }
    lua_settop(state, top);
    return value;
}

float CollisionEngine::GetRectParam(const RectParamSpecifier& specifier, int keyNumber) const
{
    if (keyNumber < 1 || keyNumber > kParamKeyCount) return 0.0f;
    return GetRectParam(specifier, kParamKeys[keyNumber - 1]);
}

CollisionEngine::ParamValues CollisionEngine::GetRectParams(const RectParamSpecifier& specifier) const
{
    ParamValues values{};
    const std::optional<RectParamRow> row = FindRectParam(specifier);
    if (!row || !m_State) return values;
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    PushRow(state, *row);
    if (lua_istable(state, -1)) {
        for (int key = 1; key <= kParamKeyCount; ++key) {
            lua_pushstring(state, kParamKeys[key - 1]);
            lua_rawget(state, -2);
            values[key] = static_cast<float>(ToNumberOrZero(state, -1));
            lua_pop(state, 1);
        }
    }
    lua_settop(state, top);
    return values;
}

int CollisionEngine::GetRectType(const RectParamSpecifier& specifier) const
{
    return LuaNumberToInt32(GetRectParam(specifier, kParamRectType));
}

// Row typeA's cell for typeB; a row or cell that is no table is no
// interaction.
CollisionEngine::JudgeCell CollisionEngine::ReadJudgeCell(lua_State* state, int judgeTable, int typeA,
                                                          int typeB) const
{
    JudgeCell cell;
    lua_rawgeti(state, judgeTable, typeA);
    if (lua_istable(state, -1)) {
        lua_rawgeti(state, -1, typeB);
        if (lua_istable(state, -1)) {
            int* const fields[] = {&cell.m_Judge, &cell.m_Effect, &cell.m_Placement};
            for (int i = 0; i < 3; ++i) {
                lua_rawgeti(state, -1, i + 1);
                *fields[i] = LuaNumberToInt32(ToNumberOrZero(state, -1));
                lua_pop(state, 1);
            }
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return cell;
}

CollisionEngine::JudgeCell CollisionEngine::JudgeRects(const RegisteredRect& x, const RegisteredRect& y) const
{
    if (!IsLoaded() || !m_State) return {};
    int a = GetRectType(x.m_Specifier);
    const int b = GetRectType(y.m_Specifier);
    if (a == 0 || b == 0) return {};
    lua_State* state = m_State->GetState();
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_JudgeTableRef);
    JudgeCell cell;
    if (lua_istable(state, -1)) {
        const int judgeTable = lua_gettop(state);
        cell = ReadJudgeCell(state, judgeTable, a, b);
        // At most once: a guard rect of one posture stands for the other.
        if (cell.m_Judge == 0 && x.m_Participant->m_FlgAutoguardHack) {
            if (a == m_StandGuardType && m_CrouchGuardType != 0) {
                cell = ReadJudgeCell(state, judgeTable, m_CrouchGuardType, b);
            } else if (a == m_CrouchGuardType && m_StandGuardType != 0) {
                cell = ReadJudgeCell(state, judgeTable, m_StandGuardType, b);
            }
        }
    }
    lua_settop(state, top);
    return cell;
}

bool CollisionEngine::IsGuardRect(const RectParamSpecifier& specifier) const
{
    const std::optional<int> hint = GetRectHint(specifier);
    if (!hint) return false;
    switch (*hint) {
    case 2:
    case 6:
    case 7:
    case 10:
    case 11:
        return true;
    default:
        return false;
    }
}

// A table without the named type (index 0) names no rect: RectType 0 is a
// rect that is never judged, not a guard or push rect.
bool CollisionEngine::IsRectTypeA(const RectParamSpecifier& specifier) const
{
    return m_CrouchGuardType != 0 && FindRectParam(specifier) && GetRectType(specifier) == m_CrouchGuardType;
}

bool CollisionEngine::IsRectTypeB(const RectParamSpecifier& specifier) const
{
    return m_PushType != 0 && FindRectParam(specifier) && GetRectType(specifier) == m_PushType;
}

bool CollisionEngine::IsRectTypeC(const RectParamSpecifier& specifier) const
{
    return m_DownPushType != 0 && FindRectParam(specifier) && GetRectType(specifier) == m_DownPushType;
}

} // namespace application
