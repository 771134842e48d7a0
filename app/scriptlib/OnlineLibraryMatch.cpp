// The rooms of the scripts' `Online` table: room options, creating,
// searching, joining and leaving rooms, their outcome and the search
// results. Each function is one synchronous step on the match layer: it
// reads a state or starts a room operation that the layer carries out on
// later frames, and records in the layer's request error whether the
// request was handed over.

#include <cstdint>
#include <string>

#include "app/online/match/OnlineMatchingImpl.h"
#include "app/online/match/RoomCreation.h"
#include "app/online/services/SteamOverlay.h"
#include "app/online/transport/OnlineDevice.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/onlinebase/RoomSearchResult.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryFunctions.h"
#include "app/scriptlib/OnlineRoomOptionTable.h"

namespace application::online_library_detail {

namespace {

// Request errors the room functions record.
constexpr std::int32_t kRequestAccepted = kRoomRequestAccepted;
constexpr std::int32_t kRequestRefused = kRoomRequestRefused;
// No invitation to join: named as the layer's "no_such_room".
constexpr std::int32_t kRequestNoRoomToJoin = OnlineMatchingImpl::kErrorNoSuchRoom;

// The result count a search asks for when the script names none (a search
// keeps at most ten rooms whatever it asks).
constexpr std::int32_t kDefaultSearchCount = 10;
// A friends flag of exactly this value asks for friends' rooms only.
constexpr std::int32_t kFriendsOnly = 1;
// Beyond this many members a room is full and invites nobody.
constexpr int kFullRoomMembers = 8;

// The room the layer answers for: members, and not a ranked room whose
// request is still under way.
bool InRoom(const OnlineMatching& matching) { return IsInOnlineRoom(matching); }

// MatchLastError names the codes as the layer does, but for 13 (a member
// excluded by the entry check), which the layer leaves "unknown".
constexpr std::int32_t kErrorExcludedByCheck = OnlineMatchingImpl::kErrorExcludedByCheck;

const char* LastErrorName(std::int32_t code)
{
    return code == kErrorExcludedByCheck ? "vac_empty_data" : OnlineMatchingImpl::GetErrorName(code);
}

// The matching types a room is created with and searched for.
const char* const kCreateTypes[] = {"ranked", "standard", "private", nullptr};
const char* const kSearchTypes[] = {"ranked", "standard", nullptr};

// A new option of the matching type in argument 1 (one of `types`), with
// the table in argument 2 applied.
RoomOption ReadRoomRequest(LuaStack& stack, const char* const types[])
{
    RoomOption option;
    option.Init(LuaArguments::Option(stack, 1, nullptr, types));
    OnlineRoomOptionTable::Apply(stack, 2, option);
    return option;
}

// Refuses a room request: the layer leaves its room.
void Refuse(OnlineMatching& matching)
{
    matching.DoLeaveRoom();
    matching.SetRequestError(kRequestRefused);
}

// The detail a search result shows when there is none to show.
RoomSearchDetail EmptyDetail()
{
    RoomSearchDetail detail;
    detail.m_DelayLevel = RoomSearchDetail::kDelayLevelNotMeasured;
    return detail;
}

// Search result index while the layer is idle and outside a room; the
// empty detail otherwise.
RoomSearchDetail FindSearchDetail(const OnlineMatching& matching, std::int32_t index)
{
    const bool listed = !matching.IsBusy() && matching.GetRoomMemberCount() == 0 && index >= 0 &&
                        index < matching.GetSearchResultCount();
    return listed ? matching.GetSearchResultDetail(index) : EmptyDetail();
}

void SetField(lua_State* state, int table, const char* key, double value)
{
    lua_pushnumber(state, value);
    lua_setfield(state, table, key);
}

} // namespace

// ----- Room options -------------------------------------------------------------------------

int MatchIsBusy(LuaStack& stack) { return PushBoolean(stack, Matching().IsBusy()); }

int MatchNewRoomOptionTable(LuaStack& stack)
{
    std::string name;
    Device().GetLocalPlayerName(name);
    RoomOption option;
    option.Init(RoomOption::kMatchingTypeNone, OnlineRoomOptionTable::CutRoomName(name));
    OnlineRoomOptionTable::Push(stack, option);
    return 1;
}

int MatchRoomFeature(LuaStack& stack)
{
    const RoomOption option = FindRoomOption(Matching(), LuaArguments::OptInteger(stack, 1, 0));
    if (option.m_MatchingType == RoomOption::kMatchingTypeNone) {
        lua_pushnil(stack.GetState());
        return 1;
    }
    OnlineRoomOptionTable::Push(stack, option);
    return 1;
}

// No text input dialog exists on this platform.
int MatchShowRoomNameInputUI(LuaStack& stack)
{
    Matching().DoShowRoomNameInputUI(std::string(LuaArguments::LenientText(stack, 1)));
    return 0;
}

int MatchIsRoomNameInputUIShown(LuaStack& stack)
{
    std::string result;
    const bool shown = Matching().GetRoomNameInputResult(result);
    lua_State* state = stack.GetState();
    if (!shown && lua_istable(state, 1)) {
        const std::string name = OnlineRoomOptionTable::CutRoomName(result);
        lua_pushlstring(state, name.data(), name.size());
        lua_setfield(state, 1, "room_name");
    }
    return PushBoolean(stack, shown);
}

// ----- Creating and searching -----------------------------------------------------------------

int MatchCreateRoom(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    const RoomOption option = ReadRoomRequest(stack, kCreateTypes);
    // Busy, it only leaves the room and is refused.
    matching.SetRequestError(CreateRoomFromOption(matching, option));
    return 0;
}

int MatchSearchRoom(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    RoomOption option = ReadRoomRequest(stack, kSearchTypes);
    const std::int32_t count = LuaArguments::OptInteger(stack, 3, kDefaultSearchCount);
    const std::int32_t friends = LuaArguments::OptInteger(stack, 4, 0);
    // A search asks for rooms of two players or of any size.
    if (option.m_PeopleCapacity != 0) option.m_PeopleCapacity = RoomOption::kPeopleAny;
    if (matching.IsBusy() || matching.GetRoomMemberCount() != 0) {
        Refuse(matching);
        return 0;
    }
    matching.SetRequestError(kRequestAccepted);
    matching.DoSearchRoom(option, count, friends == kFriendsOnly ? 1 : 0);
    return 0;
}

int MatchCancelAsyncProcess(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    return PushBoolean(stack, matching.IsCancellableAsyncProcess() && matching.DoCancelAsyncProcess());
}

int MatchIsCancellableAsyncProcess(LuaStack& stack)
{
    return PushBoolean(stack, Matching().IsCancellableAsyncProcess());
}

int SimpleSearchRoom(LuaStack& stack)
{
    Matching().DoSimpleSearchRoom(LuaArguments::LenientText(stack, 1) == "ranked");
    return 0;
}

int SimpleSearchRoom_Preparation(LuaStack& stack) { return PushBoolean(stack, Matching().ReservedC()); }

int GetSimpleSearchRoomNum(LuaStack& stack) { return PushInteger(stack, Matching().GetSimpleSearchRoomNum()); }

// The quick search's two numbers are the scripts' own, kept in the device
// with the time they were set.
int SetSimpleSearchRoomNum_Both(LuaStack& stack)
{
    const std::int32_t first = LuaArguments::LenientInteger(stack, 1);
    const std::int32_t second = LuaArguments::LenientInteger(stack, 2);
    LibraryState().SetSimpleSearchRoomNums(first, second, GetElapsedMilliseconds());
    return 0;
}

int GetSimpleSearchRoomNum_Both(LuaStack& stack)
{
    const auto [first, second] = LibraryState().GetSimpleSearchRoomNums();
    PushInteger(stack, first);
    return 1 + PushInteger(stack, second);
}

int IsSimpleSearchRoomNum_Both(LuaStack& stack) { return PushBoolean(stack, true); }

int MatchShowGamerCardUIForSearchResult(LuaStack& stack)
{
    const std::int32_t index = LuaArguments::StrictInteger(stack, 1);
    OnlineMatching& matching = Matching();
    if (!matching.IsBusy() && !InRoom(matching) && index >= 0 && index < matching.GetSearchResultCount()) {
        matching.DoShowGamerCardUIForSearchResult(index);
    }
    return 0;
}

// ----- Outcome and search results ----------------------------------------------------------------

int MatchRoomCount(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    if (matching.IsBusy() || matching.GetRequestError() != kRequestAccepted) return PushInteger(stack, 0);
    return PushInteger(stack, InRoom(matching) ? 1 : matching.GetSearchResultCount());
}

int MatchLastError(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    // A request handed over ends in the layer's own error once it is idle.
    if (!matching.IsBusy() && matching.GetRequestError() == kRequestAccepted) {
        matching.SetRequestError(matching.GetLastError());
    }
    return PushText(stack, LastErrorName(matching.GetRequestError()));
}

int MatchImplLastError(LuaStack& stack) { return PushTextOrNil(stack, Matching().GetImplLastErrorName()); }

int MatchRoomSearchResultDetail(LuaStack& stack)
{
    const RoomSearchDetail detail = FindSearchDetail(Matching(), LuaArguments::OptInteger(stack, 1, 0));
    lua_State* state = stack.GetState();
    if (lua_istable(state, 2)) {
        lua_pushvalue(state, 2);
    } else {
        lua_createtable(state, 0, 0);
    }
    const int table = lua_gettop(state);
    SetField(state, table, "host_icon", detail.m_PlayerIcon);
    lua_pushlstring(state, detail.m_CreatorName.data(), detail.m_CreatorName.size());
    lua_setfield(state, table, "host_name");
    SetField(state, table, "host_rank", detail.m_RankIcon);
    SetField(state, table, "measured_net_level", detail.m_DelayLevel);
    return 1;
}

// ----- Joining, invitations and leaving ------------------------------------------------------------

int MatchJoinRoom(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    const std::int32_t index = LuaArguments::OptInteger(stack, 1, 0);
    const std::int32_t results = matching.GetSearchResultCount();
    // A negative index names no search result (the layer would take it for
    // the invited room).
    const bool listed = index >= 0 && (results == 0 || index < results);
    if (matching.IsBusy() || matching.GetRoomMemberCount() != 0 || !listed) {
        Refuse(matching);
        return 0;
    }
    matching.SetRequestError(kRequestAccepted);
    matching.DoJoinRoom(index);
    return 0;
}

int MatchIsInviteAccepted(LuaStack& stack)
{
    return PushBoolean(stack, Device().IsInviteAccepted());
}

int MatchIdleAccountInviteAccepted(LuaStack& stack)
{
    return PushInteger(stack, Device().GetIdleAccountInviteAccepted());
}

int MatchAnyAccountInviteAccepted(LuaStack& stack)
{
    return PushInteger(stack, Device().GetAnyAccountInviteAccepted());
}

int MatchJoinInvitedRoom(LuaStack&)
{
    OnlineMatching& matching = Matching();
    if (matching.IsBusy()) {
        Refuse(matching);
    } else if (Device().IsInviteAccepted()) {
        matching.SetRequestError(kRequestAccepted);
        matching.DoJoinInvitedRoom();
    } else {
        matching.SetRequestError(kRequestNoRoomToJoin);
    }
    return 0;
}

int MatchLeaveRoom(LuaStack&)
{
    OnlineMatching& matching = Matching();
    if (matching.IsBusy()) {
        Refuse(matching);
        return 0;
    }
    matching.SetRequestError(kRequestAccepted);
    if (matching.GetRoomMemberCount() != 0) matching.DoLeaveRoomQuiet();
    return 0;
}

int MatchIsInRoom(LuaStack& stack) { return PushBoolean(stack, InRoom(Matching())); }

int MatchRoomMemberCount(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    return PushInteger(stack, matching.IsBusy() ? 0 : matching.GetRoomMemberCount());
}

int MatchShowRoomInviteUI(LuaStack&)
{
    OnlineMatching& matching = Matching();
    if (matching.IsBusy() || matching.GetRoomMemberCount() <= kFullRoomMembers) matching.DoShowRoomInviteUI();
    return 0;
}

// No invite dialog exists on this platform.
int MatchCloseRoomInviteUI(LuaStack&)
{
    Matching().DoCloseRoomInviteUI();
    return 0;
}

int MatchIsRoomInviteUIShown(LuaStack& stack)
{
    return PushBoolean(stack, SteamOverlay::GetInstance().IsActive());
}

} // namespace application::online_library_detail
