#include "app/scriptlib/OnlineRoomOptionTable.h"

#include <cstdint>

#include "app/script/LuaNumber.h"

namespace application {

namespace {

// A numeric key of the table: its field, and the range 0 to `m_High` that
// the field keeps as read; every other value reads as `m_Any`.
struct NumericKey {
    const char* m_Name;
    std::int32_t RoomOption::*m_Field;
    std::int32_t m_High;
    std::int32_t m_Any;
};

constexpr NumericKey kRoundTime{"round_time", &RoomOption::m_RoundTime, 3, RoomOption::kRoundTimeAny};
constexpr NumericKey kPlayerLevel{"player_level", &RoomOption::m_PlayerLevel, 1, RoomOption::kPlayerLevelAny};
// Levels 0 to 2 are kept; 3, the table's "any", reads as the record's 4.
constexpr NumericKey kNetLevel{"net_level", &RoomOption::m_NetLevel, 2, RoomOption::kNetLevelAny};
constexpr NumericKey kVoice{"voice", &RoomOption::m_VoiceChat, 1, 2};
constexpr NumericKey kBattleComplete{"battle_complete", &RoomOption::m_BattleComplete, 0, 1};
constexpr NumericKey kRegion{"region", &RoomOption::m_Region, 0, 1};
constexpr NumericKey kVsMode{"vs_mode", &RoomOption::m_VsMode, 1, RoomOption::kVsModeAny};
constexpr NumericKey kPeople{"people", &RoomOption::m_PeopleCapacity, 7, RoomOption::kPeopleAny};
constexpr NumericKey kCharacterMode{"chara_mode", &RoomOption::m_CharacterMode, 1, RoomOption::kCharacterModeAny};

// The keys after room_type in the order they are read (character mode
// before people) and in the order they are written (people first).
constexpr NumericKey kReadOrder[] = {kRoundTime, kPlayerLevel, kNetLevel, kVoice, kBattleComplete,
                                     kRegion,    kVsMode,      kCharacterMode, kPeople};
constexpr NumericKey kWriteOrder[] = {kRoundTime, kPlayerLevel, kNetLevel, kVoice, kBattleComplete,
                                      kRegion,    kVsMode,      kPeople,    kCharacterMode};

constexpr const char* kRoomNameKey = "room_name";
constexpr const char* kRoomTypeKey = "room_type";

// The value of `key` in the table at `table` when it is a number or a
// numeric string, truncated toward zero.
bool ReadNumber(lua_State* state, int table, const char* key, std::int32_t& value)
{
    lua_getfield(state, table, key);
    const bool numeric = lua_isnumber(state, -1) != 0;
    if (numeric) value = LuaNumberToInt32(lua_tonumber(state, -1));
    lua_pop(state, 1);
    return numeric;
}

void ApplyRoomName(lua_State* state, int table, RoomOption& option)
{
    lua_getfield(state, table, kRoomNameKey);
    const int type = lua_type(state, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        std::size_t length = 0;
        // A number becomes its text on this copy of the value only.
        const char* text = lua_tolstring(state, -1, &length);
        option.m_RoomName = OnlineRoomOptionTable::CutRoomName(std::string_view(text, length));
    }
    lua_pop(state, 1);
}

void SetNumber(lua_State* state, const char* key, std::int32_t value)
{
    lua_pushnumber(state, value);
    lua_setfield(state, -2, key);
}

} // namespace

void OnlineRoomOptionTable::Push(LuaStack& stack, const RoomOption& option)
{
    lua_State* state = stack.GetState();
    lua_createtable(state, 0, 0);
    // A record without a name leaves room_name nil.
    if (!option.m_RoomName.empty()) {
        lua_pushlstring(state, option.m_RoomName.data(), option.m_RoomName.size());
        lua_setfield(state, -2, kRoomNameKey);
    }
    SetNumber(state, kRoomTypeKey, 0);
    for (const NumericKey& key : kWriteOrder) {
        const std::int32_t value = option.*key.m_Field;
        SetNumber(state, key.m_Name, key.m_Field == &RoomOption::m_NetLevel ? value - 1 : value);
    }
}

void OnlineRoomOptionTable::Apply(LuaStack& stack, int index, RoomOption& option)
{
    lua_State* state = stack.GetState();
    const int table = stack.ToAbsoluteIndex(index);
    if (!lua_istable(state, table)) return;
    const int top = lua_gettop(state);
    ApplyRoomName(state, table, option);
    std::int32_t value = 0;
    if (ReadNumber(state, table, kRoomTypeKey, value) && option.m_MatchingType == RoomOption::kMatchingTypePrivate) {
        option.m_FlgFriendsOnly = true;
    }
    for (const NumericKey& key : kReadOrder) {
        if (!ReadNumber(state, table, key.m_Name, value)) continue;
        option.*key.m_Field = value >= 0 && value <= key.m_High ? value : key.m_Any;
    }
    lua_settop(state, top);
}

std::string OnlineRoomOptionTable::CutRoomName(std::string_view name)
{
    if (name.size() <= kMaxRoomNameBytes) return std::string(name);
    std::size_t end = kMaxRoomNameBytes;
    // The first byte left out must not continue a character that is kept.
    constexpr unsigned char kContinuationMask = 0xC0;
    constexpr unsigned char kContinuation = 0x80;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & kContinuationMask) == kContinuation) --end;
    return std::string(name.substr(0, end));
}

} // namespace application
