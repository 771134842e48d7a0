// The Battle functions of the character-select and order-select screens:
// the cursor's character and colour, building, retiring and restoring each
// side's team, random marks and the membership tests.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>

#include "app/battle/lua/BattleLuaArguments.h"
#include "app/battle/lua/BattleLuaFamilies.h"
#include "app/battle/lua/BattleLuaSelectRecords.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

using Args = BattleLuaArguments;
using Entry = TeamProfile::Entry;

// The avatar and colour events follow the cursor setters UICurrentAvatar and
// UICurrentColorVariation. The random event follows an append from the cursor or a random team,
// and the fix event follows a random team or a colour applied while the team is full.
constexpr const char* kCurrentAvatarEvent = "NodeEventCharaSelCurrentAvatar";
constexpr const char* kCurrentColorEvent = "NodeEventCharaSelCurrentColor";
constexpr const char* kCurrentAvatarRandomEvent = "NodeEventCharaSelCurrentAvatarRandom";
constexpr const char* kFixTeamMemberEvent = "NodeEventCharaSelFixTeamMember";

BattleProfile& Profile() { return BattleProfile::GetInstance(); }
// The side indexes the pair unchecked, so callers first pass it through Args::Side, OptSide or a
// mask with 1.
TeamProfile& TeamOf(int side) { return Profile().m_PlayerState[side].team; }

// Counts stack slots, so an explicit nil is given and only a missing argument is not.
// TeamMemberSelectedNo relies on this to tell a reset from a plain read.
bool IsGiven(LuaStack& stack, int index) { return lua_gettop(stack.GetState()) >= index; }

// An index into the members, taken as unsigned so that negatives miss.
bool IsMemberIndex(const TeamProfile& team, std::int32_t index)
{
    // -1 turns into 4294967295, far above any member count, so one comparison covers both ends.
    return static_cast<std::uint32_t>(index) < team.m_MemberCount;
}

// A side reduced to its lowest bit; absent or nil is side 0.
int OptSide(LuaStack& stack, int index) { return LuaArguments::OptInteger(stack, index, 0) & 1; }

// An index of one of the three entries; absent or nil is 0, anything outside
// 0..2 raises the argument error.
int OptEntryIndex(LuaStack& stack, int index)
{
    // The result is bounded by the three entries, not by the member count, so it may name an entry
    // no member fills.
    if (lua_isnoneornil(stack.GetState(), index)) return 0;
    return Args::IntegerInRange(stack, index, 0, TeamProfile::kMaxMemberCount - 1);
}

// The select screens' events carry the side as one number. The two functions
// that pass their side argument unreduced send it as an unsigned number.
void BroadcastSide(const char* event, double side)
{
    const GFxValue arg(side);
    GFX_dispatcherHook::Broadcast(event, &arg, 1);
}
// Spares callers holding a reduced side the cast; BroadcastRawSide goes to the double overload
// directly because its value may not fit an int.
void BroadcastSide(const char* event, int side) { BroadcastSide(event, static_cast<double>(side)); }
void BroadcastRawSide(const char* event, std::int32_t raw)
{
    // A script's -1 leaves as 4294967295; 0 and 1 look the same as from BroadcastSide.
    BroadcastSide(event, static_cast<double>(static_cast<std::uint32_t>(raw)));
}

// The returned 1 is the number of Lua results, so a handler can end with return PushBoolean(...).
int PushBoolean(LuaStack& stack, bool value)
{
    lua_pushboolean(stack.GetState(), value ? 1 : 0);
    return 1;
}

// Pushes character id and colour, or -1 and 0 when no member has that index. The index is 64 bits
// wide so that TeamAvailableMember can add the retired count to any 32-bit number without
// overflow.
int PushMember(LuaStack& stack, const TeamProfile& team, std::int64_t index)
{
    if (index >= 0 && index < team.m_MemberCount) {
        const Entry& entry = team.m_Member[index];
        Args::PushNumber(stack, static_cast<std::int32_t>(entry.avatar_id));
        Args::PushNumber(stack, static_cast<std::int32_t>(entry.color_variation));
    } else {
        Args::PushNumber(stack, -1);
        Args::PushNumber(stack, 0);
    }
    return 2;
}

// ---------------------------------------------------------------------------
// Cursor and random set

// Elements t[1] .. t[#t]: nil counts as -1, numbers and numeric strings are
// truncated, anything else raises before the list changes.
int InstallRandomSelectAvatarSet(LuaStack& stack)
{
    lua_State* L = stack.GetState();
    // Anything but a table is ignored without an error and leaves the installed set as it was. An
    // empty table does install, as an empty set.
    if (!lua_istable(L, 1)) return 0;
    // Duplicates collapse and the table's order is lost, since a set keeps its ids sorted.
    std::set<int> ids;
    const int length = static_cast<int>(lua_objlen(L, 1));
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, 1, i);
        // lua_isnumber is false for nil, so without this branch a nil element would end in the
        // argument error below.
        if (lua_isnil(L, -1)) {
            ids.insert(-1);
        } else if (lua_isnumber(L, -1)) {
            ids.insert(LuaArguments::TruncateToInteger(static_cast<float>(lua_tonumber(L, -1))));
        } else {
            luaL_argerror(L, 1, lua_pushfstring(L, "number expected, got %s", luaL_typename(L, -1)));
        }
        // Popping each element keeps the Lua stack at one extra slot however long the table is.
        lua_pop(L, 1);
    }
    Profile().InstallRandomSelectAvatarSet(ids);
    return 0;
}

// With the side alone this only reads; a second argument stores first. Either way both the
// character and the colour come back, the colour being what UICurrentColorVariation last stored or
// the profile already held.
int UICurrentAvatar(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    BattleProfile::PlayerState& state = Profile().m_PlayerState[side];
    if (IsGiven(stack, 2)) {
        state.ui_current_avatar = Args::Integer(stack, 2);
        // A negative id is stored and returned like any other but sends no event.
        if (state.ui_current_avatar >= 0) BroadcastSide(kCurrentAvatarEvent, side);
    }
    Args::PushNumber(stack, state.ui_current_avatar);
    Args::PushNumber(stack, state.ui_current_color_variation);
    return 2;
}

int UICurrentColorVariation(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    BattleProfile::PlayerState& state = Profile().m_PlayerState[side];
    if (IsGiven(stack, 2)) {
        state.ui_current_color_variation = Args::Integer(stack, 2);
        // Unlike the avatar, a negative colour is broadcast too.
        BroadcastSide(kCurrentColorEvent, side);
    }
    Args::PushNumber(stack, state.ui_current_color_variation);
    return 1;
}

// ---------------------------------------------------------------------------
// Reading the team

int TeamMemberCount(LuaStack& stack)
{
    // Retired members still count here: retiring raises m_RetiredMemberCount and leaves this
    // number alone until TeamRemoveRetiredMember subtracts them.
    Args::PushNumber(stack, static_cast<std::int32_t>(TeamOf(Args::Side(stack, 1)).m_MemberCount));
    return 1;
}

int TeamRetiredMemberCount(LuaStack& stack)
{
    // Retired members fill the front entries, so this count is also the index of the first member
    // still to fight.
    Args::PushNumber(stack, static_cast<std::int32_t>(TeamOf(Args::Side(stack, 1)).m_RetiredMemberCount));
    return 1;
}

int TeamAvailableMemberCount(LuaStack& stack)
{
    Args::PushNumber(stack, TeamOf(Args::Side(stack, 1)).GetActiveMemberCount());
    return 1;
}

int TeamIsContains(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    const std::int32_t id = Args::Integer(stack, 2);
    const TeamProfile& team = TeamOf(side);
    // The argument count picks the test: side and id ask for the character in any colour, a third
    // argument asks for that colour as well. An explicit nil colour still takes the second path.
    if (!IsGiven(stack, 3)) return PushBoolean(stack, team.ContainsCharacter(id));
    const std::int32_t colour = Args::Integer(stack, 3);
    return PushBoolean(stack, team.ContainsCharacterColor(id, colour, true));
}

// The index starts at 0 and runs over retired members as well; TeamAvailableMember is the variant
// that skips them.
int TeamMember(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    const std::int32_t index = LuaArguments::OptInteger(stack, 2, 0);
    return PushMember(stack, TeamOf(side), index);
}

// The index-th member not yet retired; a negative index reads no member.
int TeamAvailableMember(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    const std::int32_t index = LuaArguments::OptInteger(stack, 2, 0);
    const TeamProfile& team = TeamOf(side);
    // With three members and one retired, index 0 reads entry 1 and index 2 gives 3, which
    // PushMember answers with -1 and 0. Without the test for negatives, -1 + 1 would reach entry
    // 0, a retired member.
    return PushMember(stack, team, index < 0 ? -1 : std::int64_t{index} + team.m_RetiredMemberCount);
}

int TeamMemberSelectedNo(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    // The range is the three entries, not the current members, so a number can be set on an entry
    // before a member fills it.
    const int index = Args::IntegerInRange(stack, 2, 0, TeamProfile::kMaxMemberCount - 1);
    Entry& entry = TeamOf(side).m_Member[index];
    // A missing argument only reads, nil resets the number to 0, and -1 leaves it as it is.
    if (IsGiven(stack, 3)) {
        if (lua_isnil(stack.GetState(), 3)) {
            entry.selectedNo = 0;
        } else if (const std::int32_t number = Args::Integer(stack, 3); number != -1) {
            // Keeps the low 15 bits: 32769 is stored as 1 and -2 as 32766.
            entry.selectedNo = static_cast<std::uint32_t>(number) & 0x7FFFu;
        }
    }
    // Read after the write, so the script gets the masked number and not the one it passed.
    Args::PushNumber(stack, static_cast<std::int32_t>(entry.selectedNo));
    return 1;
}

// The mark for the whole side that TeamRandomAppendMember sets, kept apart from the per-member
// marks behind IsRandomSelected.
int IsTeamRandomSelected(LuaStack& stack) { return PushBoolean(stack, TeamOf(Args::Side(stack, 1)).m_FlgTeamRandom); }

int IsRandomSelected(LuaStack& stack)
{
    const TeamProfile& team = TeamOf(Args::Side(stack, 1));
    const std::int32_t index = Args::Integer(stack, 2);
    // The index test must come first: it stops the array from being read out of range and makes
    // entries beyond the count answer false.
    return PushBoolean(stack, IsMemberIndex(team, index) && team.m_Member[index].random_selected);
}

int SetRandomSelected(LuaStack& stack)
{
    TeamProfile& team = TeamOf(Args::Side(stack, 1));
    const std::int32_t index = Args::Integer(stack, 2);
    // An index without a member is dropped silently, so the member has to be in the team before it
    // can be marked.
    if (IsMemberIndex(team, index)) team.m_Member[index].random_selected = true;
    return 0;
}

int IsColorUndecided(LuaStack& stack)
{
    const int side = OptSide(stack, 1);
    const int index = OptEntryIndex(stack, 2);
    // An index of 3 raises an error here, where IsAlterColor would answer false; an entry beyond
    // the member count is read as it stands.
    return PushBoolean(stack, TeamOf(side).m_Member[index].color_undecided);
}

int IsAlterColor(LuaStack& stack)
{
    const TeamProfile& team = TeamOf(Args::Side(stack, 1));
    const std::int32_t index = Args::Integer(stack, 2);
    return PushBoolean(stack, IsMemberIndex(team, index) && team.m_Member[index].color_is_alternative);
}

int IsOrderDecided(LuaStack& stack)
{
    const int side = OptSide(stack, 1);
    const auto slot = static_cast<std::uint32_t>(LuaArguments::OptInteger(stack, 2, 0));
    // The index wraps as an unsigned number, so even a negative one lands in the array: 4 reads
    // slot 1, -1 (4294967295) slot 0 and -2 slot 2.
    return PushBoolean(stack, Profile().m_PlayerState[side].flg_order_decided[slot % TeamProfile::kMaxMemberCount]);
}

// Outside an online battle the order is confirmed once nobody is retired;
// during one both peers must have passed the frame of the last order.
int IsConfirmedOrderSelect(LuaStack& stack)
{
    BattleProfile& profile = Profile();
    // One retired member on either side is enough to answer false, online or not.
    if (profile.m_PlayerState[0].team.m_RetiredMemberCount != 0 ||
        profile.m_PlayerState[1].team.m_RetiredMemberCount != 0) {
        return PushBoolean(stack, false);
    }
    const OnlineMatching& matching = GetOnlineMatching();
    // Without a room or a running game sync there is no peer to wait for, and neither side is
    // marked.
    if (!IsInOnlineRoom(matching) || !matching.IsGameSyncRunning()) return PushBoolean(stack, true);
    const bool confirmed = profile.IsOrderConfirmed();
    // Both sides are marked together, and again on every later call that still finds the order
    // confirmed.
    if (confirmed) {
        profile.MarkOnlineTeamSelected(0);
        profile.MarkOnlineTeamSelected(1);
    }
    return PushBoolean(stack, confirmed);
}

// ---------------------------------------------------------------------------
// Building the team

int TeamAppendMember(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    BattleProfile& profile = Profile();
    // With the side alone, the character and colour under the cursor join the team. This form
    // sends the random event and makes no watch-game push; the form with arguments does the
    // reverse.
    if (lua_gettop(stack.GetState()) <= 1) {
        halde::DebugLogPrintfCategory("[TeamAppendMember] LuaTeamAppendMember pid(%d) Top == 1\n",
                                      halde::kLogCategoryDebugText, side);
        const BattleProfile::PlayerState& state = profile.m_PlayerState[side];
        profile.TeamAppendMember(side, state.ui_current_avatar, state.ui_current_color_variation, false, false);
        BroadcastSide(kCurrentAvatarRandomEvent, side);
        return 0;
    }
    // A missing id or colour goes to the profile as -1.
    const std::int32_t id = LuaArguments::OptInteger(stack, 2, -1);
    const std::int32_t colour = LuaArguments::OptInteger(stack, 3, -1);
    const bool undecided = LuaArguments::Flag(stack, 4);
    // Only the boolean true asks for the alternative palette.
    const bool alternative = lua_isboolean(stack.GetState(), 5) && lua_toboolean(stack.GetState(), 5);
    halde::DebugLogPrintfCategory(
        "[TeamAppendMember] LuaTeamAppendMember pid(%d), aid(%d), cv(%d), cd(%d) is_alt(%s)\n",
        halde::kLogCategoryDebugText, side, id, colour, undecided ? 1 : 0, alternative ? "true" : "false");
    profile.TeamAppendMember(side, id, colour, undecided, alternative);
    // Passes on the script's own arguments, not values read back from the team.
    GetOnlineMatching().DoPushWatchGame_SelectMember(side, id, colour, undecided, alternative);
    return 0;
}

int TeamAppendMemberColor(LuaStack& stack)
{
    const std::int32_t rawSide = Args::Integer(stack, 1);
    const std::int32_t index = Args::Integer(stack, 2);
    const std::int32_t colour = Args::Integer(stack, 3);
    const bool alternative = lua_isboolean(stack.GetState(), 4) && lua_toboolean(stack.GetState(), 4);
    // The lowest bit picks the team while the event keeps the raw number: 3 colours side 1 and is
    // broadcast as 3.
    const int side = rawSide & 1;
    Profile().ApplyMemberColor(side, index, colour, alternative);
    // Sent after the colour is applied, and on every colour call while the team has three members,
    // whichever index was coloured.
    if (TeamOf(side).m_MemberCount == TeamProfile::kMaxMemberCount) BroadcastRawSide(kFixTeamMemberEvent, rawSide);
    return 0;
}

// Adds no member itself: it marks the side as random, clears the per-member marks and sends the
// events.
int TeamRandomAppendMember(LuaStack& stack)
{
    const std::int32_t rawSide = Args::Integer(stack, 1);
    TeamProfile& team = TeamOf(rawSide & 1);
    team.m_FlgTeamRandom = true;
    // Covers all three entries, whatever the member count, so no old mark waits in an entry filled
    // later.
    for (Entry& entry : team.m_Member) {
        entry.random_selected = false;
        entry.color_is_alternative = false;
    }
    BroadcastRawSide(kCurrentAvatarRandomEvent, rawSide);
    BroadcastRawSide(kFixTeamMemberEvent, rawSide);
    return 0;
}

int TeamCharacterSelectedSort(LuaStack& stack)
{
    TeamOf(Args::Side(stack, 1)).SortBySelection();
    return 0;
}

int TeamDisband(LuaStack& stack)
{
    Profile().TeamDisband(Args::Side(stack, 1));
    return 0;
}

// ---------------------------------------------------------------------------
// Retiring and restoring

int TeamRestoreRetiredMember(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    BattleProfile& profile = Profile();
    if (lua_gettop(stack.GetState()) <= 1) {
        profile.TeamRestoreRetiredMembers(side);
        return 0;
    }
    const std::int32_t index = Args::Integer(stack, 2);
    const std::uint32_t retired = TeamOf(side).m_RetiredMemberCount;
    // Needed before the fallback below, which would otherwise name entry 0 although it is not
    // retired.
    if (retired == 0) return 0;
    // The retired members are entries 0 to retired - 1. With two retired, index 1 is kept, while 2
    // and -1 both become 0.
    profile.TeamRestoreRetiredMember(side, static_cast<std::uint32_t>(index) < retired ? index : 0);
    return 0;
}

int TeamRetireFrontMember(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    BattleProfile::PlayerState& state = Profile().m_PlayerState[side];
    TeamProfile& team = state.team;
    // With nobody left to retire, the call ends before flg_member_changed is raised.
    if (team.m_MemberCount == team.m_RetiredMemberCount) return 0;
    // No entry moves: raising the count from 0 to 1 is what retires entry 0, and
    // TeamAvailableMember then starts at entry 1.
    team.m_RetiredMemberCount = std::min(team.m_MemberCount, team.m_RetiredMemberCount + 1);
    state.flg_member_changed = true;
    return 0;
}

int TeamRetireAllMember(LuaStack& stack)
{
    const int side = Args::Side(stack, 1);
    BattleProfile& profile = Profile();
    BattleProfile::PlayerState& state = profile.m_PlayerState[side];
    TeamProfile& team = state.team;
    if (team.m_MemberCount == team.m_RetiredMemberCount) return 0;
    team.m_RetiredMemberCount = team.m_MemberCount;
    state.flg_member_changed = true;
    // The frame belongs to the profile, not to a side, so emptying one team resets it for both.
    // TeamRetireFrontMember leaves it alone.
    profile.m_OrderConfirmedFrame = -1;
    return 0;
}

// The members still to fight move to the front in their order; the retired
// entries go behind them, out of the count.
int TeamRemoveRetiredMember(LuaStack& stack)
{
    TeamProfile& team = TeamOf(Args::Side(stack, 1));
    // With A, B, C and A retired, the entries become B, C, A and the count 2. The rotation needs
    // both old counts, and the subtraction needs the retired count before it is zeroed.
    std::rotate(team.m_Member, team.m_Member + team.m_RetiredMemberCount, team.m_Member + team.m_MemberCount);
    team.m_MemberCount -= team.m_RetiredMemberCount;
    team.m_RetiredMemberCount = 0;
    return 0;
}

// The side must be 0 or 1: it picks one of the two records.
int RememberHumanBattleAvatar(LuaStack& stack)
{
    const int side = lua_isnoneornil(stack.GetState(), 1) ? 0 : Args::StrictSide(stack, 1);
    BattleProfile::PlayerState& state = Profile().m_PlayerState[side];
    const TeamProfile& team = state.team;
    for (std::uint32_t k = 0; k < TeamProfile::kMaxMemberCount; ++k) {
        // Retired members are copied too. Writing -1 to the unused slots keeps ids of an earlier,
        // larger team from lingering.
        state.remembered_avatar[k] = k < team.m_MemberCount ? team.m_Member[k].avatar_id : -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Character ids and the registered team

int GetUnlockCharaIDToBaseCharaID(LuaStack& stack)
{
    // The first argument is read but its value is dropped; the id is the second one, 0 when
    // absent.
    static_cast<void>(LuaArguments::OptInteger(stack, 1, 0));
    const std::int32_t id = LuaArguments::OptInteger(stack, 2, 0);
    Args::PushNumber(stack, TeamProfile::BaseCharacter(id));
    return 1;
}

// A constant for the scripts; no argument is read.
int GetAvatarIDForMorvane(LuaStack& stack)
{
    Args::PushNumber(stack, 25);
    return 1;
}

int GetAvatarIDForKeshel(LuaStack& stack)
{
    Args::PushNumber(stack, 26);
    return 1;
}

int IsExistRegisteredTeam(LuaStack& stack)
{
    const int side = OptSide(stack, 1);
    // The first entry alone decides: a registered team exists when its character id is not -1.
    return PushBoolean(stack, Profile().GetRegisteredTeamMember(side, 0).m_AvatarID != -1);
}

// The index wraps by three; a negative remainder reads the empty member.
int GetRegisteredTeamMember(LuaStack& stack)
{
    const int side = OptSide(stack, 1);
    // 4 reads member 1 and -3 member 0, but -1 keeps the remainder -1 and gets the default entry.
    // IsOrderDecided wraps negatives differently.
    const std::int32_t index = LuaArguments::OptInteger(stack, 2, 0) % TeamProfile::kMaxMemberCount;
    const OnlineTeamEntry member = index < 0 ? OnlineTeamEntry{} : Profile().GetRegisteredTeamMember(side, index);
    Args::PushNumber(stack, member.m_AvatarID);
    Args::PushNumber(stack, member.m_Color);
    lua_pushboolean(stack.GetState(), member.m_FlgAlternativeColor ? 1 : 0);
    return 3;
}

// The handlers have internal linkage, so scripts reach them only through this table. The strings
// are the names scripts call; changing one breaks its callers.
constexpr LuaFunctionEntry kTeamFunctions[] = {
    {"InstallRandomSelectAvatarSet", &InstallRandomSelectAvatarSet},
    {"UICurrentAvatar", &UICurrentAvatar},
    {"UICurrentColorVariation", &UICurrentColorVariation},
    {"TeamMemberCount", &TeamMemberCount},
    {"TeamRetiredMemberCount", &TeamRetiredMemberCount},
    {"TeamAvailableMemberCount", &TeamAvailableMemberCount},
    {"TeamIsContains", &TeamIsContains},
    {"TeamMember", &TeamMember},
    {"TeamAvailableMember", &TeamAvailableMember},
    {"TeamAppendMember", &TeamAppendMember},
    {"TeamAppendMemberColor", &TeamAppendMemberColor},
    {"TeamRandomAppendMember", &TeamRandomAppendMember},
    {"TeamRestoreRetiredMember", &TeamRestoreRetiredMember},
    {"TeamRetireFrontMember", &TeamRetireFrontMember},
    {"TeamRetireAllMember", &TeamRetireAllMember},
    {"TeamDisband", &TeamDisband},
    {"TeamRemoveRetiredMember", &TeamRemoveRetiredMember},
    {"TeamMemberSelectedNo", &TeamMemberSelectedNo},
    {"TeamCharacterSelectedSort", &TeamCharacterSelectedSort},
    {"IsTeamRandomSelected", &IsTeamRandomSelected},
    {"IsRandomSelected", &IsRandomSelected},
    {"SetRandomSelected", &SetRandomSelected},
    {"IsColorUndecided", &IsColorUndecided},
    {"IsAlterColor", &IsAlterColor},
    {"RememberHumanBattleAvatar", &RememberHumanBattleAvatar},
    {"IsOrderDecided", &IsOrderDecided},
    {"IsConfirmedOrderSelect", &IsConfirmedOrderSelect},
    {"GetUnlockCharaIDToBaseCharaID", &GetUnlockCharaIDToBaseCharaID},
    {"GetAvatarIDForMorvane", &GetAvatarIDForMorvane},
    {"GetAvatarIDForKeshel", &GetAvatarIDForKeshel},
    {"IsExistRegisteredTeam", &IsExistRegisteredTeam},
    {"GetRegisteredTeamMember", &GetRegisteredTeamMember},
};

} // namespace

void AppendBattleTeamFunctions(LuaLibraryEntries& entries)
{
    entries.insert(entries.end(), std::begin(kTeamFunctions), std::end(kTeamFunctions));
    // Registers the select-record functions along with this table, so one call adds both groups.
    AppendBattleSelectRecordFunctions(entries);
}

} // namespace application
