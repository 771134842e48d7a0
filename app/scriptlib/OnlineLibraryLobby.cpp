// The lobby of the scripts' `Online` table: the lobby header and member
// table, lobby matches and their notices, matching offers and detail
// requests with the offers' cool time, rematches and the playback controls
// of a watched match. Each function is a thin step on the match layer;
// none raises: non-numbers read 0 and absent text the empty text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/online/match/RoomCreation.h"
#include "app/online/transport/OnlineLuaLibraryState.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/replay/ReplayFile.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryFunctions.h"

namespace application::online_library_detail {

namespace {

// Scripts count members from 1 while the layer's entry table counts from 0, hence the memberNo - 1
// in ReadLobbyStatus. It also leaves 0, the reading of an absent argument, outside the valid
// range.
constexpr std::int32_t kFirstMemberNo = 1;
constexpr std::int32_t kLastMemberNo = OnlineRoomConstants::kMemberSlotCount;
// Match-list indices of the four match slots, and of the local player's
// own (played or watched) match.
constexpr int kMatchSlotCount = 4;
constexpr int kOwnMatchIndex = 4;
constexpr std::int32_t kVsModeSingle = 1;
// The fast-forward limits of a watched match's playback.
constexpr std::int32_t kWatchAccelSpeedMax = 64;
constexpr std::int32_t kWatchAccelSpareFrame = 40;

// Both ends are included. Member numbers come from scripts or from the lobby header, so they are
// checked here before they select a table entry.
bool IsMemberNo(std::int32_t memberNo) { return memberNo >= kFirstMemberNo && memberNo <= kLastMemberNo; }

// A missing or non-numeric first argument gives 0, which IsMemberNo rejects.
std::int32_t MemberArgument(LuaStack& stack) { return LuaArguments::LenientInteger(stack, 1); }

// One member's status entry: lobby state, opponent and match number as
// 32-bit values after the self and owner flags and two reserved bytes.
struct LobbyStatus {
    // Byte 1 of the entry. ReadLobbyStatus fills this struct by position, so the fields must keep
    // this order.
    bool m_FlgOwner = false;
    // Bytes 4 to 7. The expulsion and invitation checks below take 0 as an empty slot.
    std::int32_t m_LobbyState = 0;
    // Bytes 8 to 11, unsigned so that a value with its top bit set reaches the script as a
    // positive number.
    std::uint32_t m_Opponent = 0;
    // Bytes 12 to 15, read as signed.
    std::int32_t m_MatchNo = 0;
};

// Builds the value lowest byte first, whatever the byte order of the machine and without needing
// alignment. Bytes 2C 01 00 00 give 0x2C + 0x01 * 256 = 300. The caller must keep offset + 3
// inside the entry.
std::uint32_t ReadWord(const OnlineLobbyMatchEntry& entry, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t b = 0; b < 4; ++b) value |= static_cast<std::uint32_t>(entry.m_Bytes[offset + b]) << (8 * b);
    return value;
}

LobbyStatus ReadLobbyStatus(const OnlineMatching& matching, std::int32_t memberNo)
{
    OnlineLobbyMatchEntry entry;
    // An entry the layer can't give becomes the default status with lobby state 0, so callers
    // treat it as an empty slot. The member number must already be in range.
    if (!matching.GetLobbyMatchEntry(memberNo - 1, entry)) return {};
    return {entry.m_Bytes[1] != 0, static_cast<std::int32_t>(ReadWord(entry, 4)), ReadWord(entry, 8),
            static_cast<std::int32_t>(ReadWord(entry, 12))};
}

OnlineLobbyMatchInfo ReadLobbyHeader(const OnlineMatching& matching)
{
    OnlineLobbyMatchInfo info;
    matching.GetLobbyMatchInfo(info);
    return info;
}

bool IsLocalOwner(const OnlineLobbyMatchInfo& info)
{
    // The range check matters when the two numbers are equal but name nobody: with both at 0 the
    // comparison alone would make the local player the owner.
    return IsMemberNo(info.m_LocalMemberNo) && info.m_LocalMemberNo == info.m_OwnerMemberNo;
}

// The room option in force: none while busy, the room's in a room, else
// the first search result's.
RoomOption OptionInForce(const OnlineMatching& matching)
{
    // The order decides the answer: a busy layer gives a default option even inside a room, and a
    // room goes before search results. Result 0 is read only once the count shows that it exists.
    if (matching.IsBusy()) return {};
    if (IsInOnlineRoom(matching)) return matching.GetRoomOption();
    if (matching.GetSearchResultCount() > 0) return matching.GetSearchResult(0).m_Option;
    return {};
}

// The rematch both players get: the larger of two known choices (0 same
// teams, 1 order again, 2 characters again), -1 when either is unknown.
std::int32_t CombineRematchChoices(std::int32_t offer, std::int32_t select)
{
    const auto known = [](std::int32_t choice) { return choice >= 0 && choice <= 2; };
    // An offer of 0 and a selection of 2 give 2; an offer of 1 and a selection of 3 give -1.
    // Swapping the two numbers gives the same result, so it doesn't matter which player made the
    // offer.
    if (!known(offer) || !known(select)) return -1;
    return offer > select ? offer : select;
}

std::int32_t SelectPhaseNumber(std::string_view name)
{
    struct Phase {
        std::string_view m_Name;
        std::int32_t m_Number;
    };
    // Names must match exactly, including case. "Battle_End" gives 0, the same number as a name
    // not in the list.
    static constexpr Phase kPhases[] = {{"CharaSelect_Start", 1}, {"CharaSelect_End", 2}, {"OrderSelect_Start", 3},
                                        {"OrderSelect_End", 4},   {"Battle_Start", 5},    {"Battle_End", 0}};
    for (const Phase& phase : kPhases) {
        if (phase.m_Name == name) return phase.m_Number;
    }
    return 0;
}

// An explicit nil counts as an argument, so passing nil takes the setting path in the functions
// that use this.
bool HasArgument(LuaStack& stack) { return lua_gettop(stack.GetState()) >= 1; }

} // namespace

// --- Lobby header and member table -----------------------------------------------------------

int GetOnline_Lobby_MeID(LuaStack& stack) { return PushInteger(stack, ReadLobbyHeader(Matching()).m_LocalMemberNo); }

int GetOnline_Lobby_HostID(LuaStack& stack) { return PushInteger(stack, ReadLobbyHeader(Matching()).m_OwnerMemberNo); }

// The same limit bounds the member loops of the expulsion and invitation checks.
int GetOnline_Lobby_Capacity(LuaStack& stack) { return PushInteger(stack, ReadLobbyHeader(Matching()).m_MemberLimit); }

int GetOnline_LobbyMemberStatus(LuaStack& stack)
{
    const std::int32_t memberNo = MemberArgument(stack);
    // A number outside the table returns no value, which the script sees as nil; an empty slot
    // inside it returns 0.
    if (!IsMemberNo(memberNo)) return 0;
    return PushInteger(stack, ReadLobbyStatus(Matching(), memberNo).m_LobbyState);
}

int GetOnline_LobbyMember_MatchPlayerID(LuaStack& stack)
{
    const std::int32_t memberNo = MemberArgument(stack);
    if (!IsMemberNo(memberNo)) return 0;
    // The unsigned value widens to 64 bits without a sign, so 0xFFFFFFFF reads 4294967295 and not
    // -1.
    return PushInteger(stack, ReadLobbyStatus(Matching(), memberNo).m_Opponent);
}

int GetOnline_LobbyMember_MatchID(LuaStack& stack)
{
    const std::int32_t memberNo = MemberArgument(stack);
    const OnlineMatching& matching = Matching();
    // The answer is a match slot from 0 to 3, or -1 when the member is in none. The loop doesn't
    // stop at a hit, so a member listed in slots 1 and 3 gets 3.
    std::int32_t found = -1;
    for (int index = 0; index < kMatchSlotCount; ++index) {
        std::int32_t first = 0;
        std::int32_t second = 0;
        if (matching.GetMatchId(index, first, second) && (first == memberNo || second == memberNo)) found = index;
    }
    return PushInteger(stack, found);
}

int GetOnline_LobbyMatch_PlayerID(LuaStack& stack)
{
    std::int32_t first = 0;
    std::int32_t second = 0;
    // The call's answer isn't looked at: ids the layer leaves unwritten stay 0, and the script
    // still gets two numbers.
    Matching().GetMatchId(kOwnMatchIndex, first, second);
    // Going through unsigned keeps an id with its top bit set positive. The first id must be
    // pushed first, as Lua hands results over in push order; the 1 below counts this push.
    PushInteger(stack, static_cast<std::uint32_t>(first));
    return 1 + PushInteger(stack, static_cast<std::uint32_t>(second));
}

int IsOnline_Lobby_CanExpulsion(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    const OnlineLobbyMatchInfo info = ReadLobbyHeader(matching);
    bool someoneToExpel = false;
    // Two bounds hold at once: the lobby's own limit, and the slot count in case the limit is
    // larger than the table. With a limit of 4 the loop reads members 1 to 4.
    for (std::int32_t memberNo = kFirstMemberNo; memberNo <= info.m_MemberLimit && IsMemberNo(memberNo); ++memberNo) {
        // The local player's own occupied slot must not count, or an owner alone in the lobby
        // would seem to have someone to expel.
        if (memberNo == info.m_LocalMemberNo) continue;
        someoneToExpel |= ReadLobbyStatus(matching, memberNo).m_LobbyState != 0;
    }
    return PushBoolean(stack, IsLocalOwner(info) && someoneToExpel);
}

int IsOnline_Lobby_CanInvitation(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    const OnlineLobbyMatchInfo info = ReadLobbyHeader(matching);
    bool freeSlot = false;
    for (std::int32_t memberNo = kFirstMemberNo; memberNo <= info.m_MemberLimit && IsMemberNo(memberNo); ++memberNo) {
        // One empty slot within the limit is enough: with a limit of 4 and members 1 to 3 present,
        // slot 4 makes this true. Slots beyond the limit are not looked at.
        freeSlot |= ReadLobbyStatus(matching, memberNo).m_LobbyState == 0;
    }
    return PushBoolean(stack, IsLocalOwner(info) && freeSlot);
}

int IsOnline_Lobby_CanMatchingOffer(LuaStack& stack)
{
    // The value is read and dropped: the answer is true for whatever member the script names.
    MemberArgument(stack);
    return PushBoolean(stack, true);
}

int IsOnline_Lobby_SingleVS(LuaStack& stack)
{
    // While the layer is busy this tests a default option, so the answer can change once it
    // becomes idle.
    return PushBoolean(stack, OptionInForce(Matching()).m_VsMode == kVsModeSingle);
}

int IsLobbyMatchRoomMemberLeft(LuaStack& stack) { return PushBoolean(stack, Matching().IsLobbyMatchRoomMemberLeft()); }

int IsLobbyTwoPeople(LuaStack& stack) { return PushBoolean(stack, Matching().IsLobbyTwoPeople()); }

int SetExpulsionPlayerID(LuaStack& stack)
{
    const std::int32_t memberNo = MemberArgument(stack);
    // Negative numbers become 0; numbers above the last slot pass unchanged. The script gets back
    // its own argument, not the stored number: -3 stores 0 and returns -3.
    Matching().DoSetExpulsionPlayerId(memberNo < 0 ? 0 : memberNo);
    return ReturnTop(stack);
}

int IsOnline_LobbySend_Empty(LuaStack& stack) { return PushBoolean(stack, Matching().IsLobbySendEmpty()); }

// --- Lobby matches and notices ------------------------------------------------------------------

int SelectLobbyMemberId(LuaStack& stack)
{
    // The number goes to the layer without a range check, 0 included when the argument is missing.
    Matching().DoSelectLobbyMemberId(MemberArgument(stack));
    return 0;
}

int MatchLobbyStart(LuaStack& stack)
{
    const std::int32_t first = LuaArguments::LenientInteger(stack, 1);
    const std::int32_t second = LuaArguments::LenientInteger(stack, 2);
    OnlineMatching& matching = Matching();
    // Runs before the busy test, so the layer hears of the start even when the match itself is
    // then refused.
    matching.DoMatchLobbyStart(first, second);
    if (matching.IsBusy()) {
        // The script gets no result in either case; the refusal shows only in the request error.
        matching.SetRequestError(kRoomRequestRefused);
        return 0;
    }
    // Set before the match request, so that an error recorded during DoLobbyMatch would not be
    // overwritten by this one.
    matching.SetRequestError(kRoomRequestAccepted);
    matching.DoLobbyMatch(first, second);
    return 0;
}

// While busy the layer ends the lobby match once it is idle.
int MatchLobbyEnd(LuaStack&)
{
    OnlineMatching& matching = Matching();
    // A refused end is still handed over as a request, whereas MatchLobbyStart makes no later
    // attempt at a refused match.
    if (matching.IsBusy()) {
        matching.SetRequestError(kRoomRequestRefused);
        matching.RequestLobbyMatchEnd();
        return 0;
    }
    matching.SetRequestError(kRoomRequestAccepted);
    matching.DoLobbyMatchEnd();
    return 0;
}

int MatchLobbyClear(LuaStack&)
{
    Matching().DoLobbyClear();
    return 0;
}

int SetOnline_LobbyMatch_DelayInputMode(LuaStack& stack)
{
    Matching().DoSetLobbyMatchDelayInputMode(LuaArguments::Flag(stack, 1), LuaArguments::LenientInteger(stack, 2));
    return 0;
}

int GetOnline_LobbyMatch_DelayInputMode(LuaStack& stack)
{
    const OnlineMatching& matching = Matching();
    // Two results, the automatic flag and then the delay, in the same order as the arguments of
    // the setter above.
    PushBoolean(stack, matching.IsLobbyMatchDelayInputAuto());
    return 1 + PushInteger(stack, matching.GetLobbyMatchDelayInput());
}

int PushLobbyNotifMessageID(LuaStack& stack)
{
    // The layer is given a string object of its own, because the argument's text belongs to Lua
    // and may go once the call is over.
    Matching().DoPushLobbyNotifMessageID(std::string(LuaArguments::LenientText(stack, 1)));
    return 0;
}

// --- Matching offers, detail requests and their cool time ----------------------------------------

int ReqOnline_LobbyMember_DetailDataGet(LuaStack& stack)
{
    // The flag returned here is the answer to the request call itself; the reply is a separate
    // number, read with AckOnline_LobbyMember_DetailDataGet.
    return PushBoolean(stack, Matching().DoReq_LobbyMember_DetailDataGet(MemberArgument(stack)));
}

int AckOnline_LobbyMember_DetailDataGet(LuaStack& stack)
{
    return PushInteger(stack, Matching().GetLobbyMemberDetailAck());
}

int ReqOnline_LobbyMember_MatchingOffer(LuaStack& stack)
{
    // Works in the same two steps: this flag answers the call, and
    // AckOnline_LobbyMember_MatchingOffer reads the reply.
    return PushBoolean(stack, Matching().DoReq_LobbyMember_MatchingOffer(MemberArgument(stack)));
}

int AckOnline_LobbyMember_MatchingOffer(LuaStack& stack)
{
    return PushInteger(stack, Matching().GetLobbyMemberMatchingOfferAck());
}

int GetOnline_LobbyNotice_MatchingOffer(LuaStack& stack)
{
    return PushInteger(stack, Matching().GetLobbyNoticeMatchingOffer());
}

int ResOnline_LobbyNotice_MatchingOffer(LuaStack& stack)
{
    // The layer takes a number, so the script's flag is turned into 1 for true and 0 for false.
    return PushBoolean(stack, Matching().DoRes_LobbyNotice_MatchingOffer(LuaArguments::Flag(stack, 1) ? 1 : 0));
}

int ResOnline_LobbyNotice_MatchingOfferEnd(LuaStack&)
{
    Matching().DoRes_LobbyNotice_MatchingOfferEnd();
    return 0;
}

int MatchingOffer_NotifCancel(LuaStack& stack)
{
    Matching().SetMatchingOfferNotifCancel(LuaArguments::Flag(stack, 1));
    return 0;
}

int MatchingOffer_WatcherSend(LuaStack& stack) { return PushBoolean(stack, Matching().DoMatchingOffer_WatcherSend()); }

int MatchingOffer_WatcherIsSended(LuaStack& stack)
{
    return PushBoolean(stack, Matching().IsMatchingOfferWatcherSent());
}

int MatchingOffer_GetPopNotice(LuaStack& stack)
{
    std::string name;
    // Clearing on failure keeps a partly written name from reaching the script, which gets an
    // empty text when there is no notice.
    if (!Matching().GetPopNoticeMatchOffer(name)) name.clear();
    return PushText(stack, name);
}

int SetMatchingOfferCoolTime(LuaStack& stack)
{
    // Stores the current time and not an end time, so the length of the cool time is applied only
    // when GetMatchingOfferCoolTime reads it.
    LibraryState().SetMatchingOfferTime(MemberArgument(stack), GetElapsedSeconds());
    return 0;
}

// The seconds left of a member's cool time: the low words of now and of
// its stamp are subtracted as unsigned 32-bit values. A stamp of 0 (never
// set, or cleared by the lobby screen) leaves no cool time.
int GetMatchingOfferCoolTime(LuaStack& stack)
{
    const std::int32_t memberNo = MemberArgument(stack);
    const OnlineLuaLibraryState& state = LibraryState();
    const std::uint64_t stamp = state.GetMatchingOfferTime(memberNo);
    if (!IsMemberNo(memberNo) || stamp == 0) return PushInteger(stack, 0);
    // With a stamp of 100, a time of 130 and a cool time of 60, elapsed is 30 and 30 seconds are
    // left. Unsigned subtraction stays right across a wrap: now 5 and stamp 4294967290 give 11.
    const auto elapsed = static_cast<std::uint32_t>(GetElapsedSeconds()) - static_cast<std::uint32_t>(stamp);
    const auto coolTime = static_cast<std::uint32_t>(state.GetMatchingOfferCoolTime());
    // The comparison has to come before the subtraction: a cool time of 30 with 45 elapsed would
    // otherwise wrap to 4294967281 instead of giving 0.
    return PushInteger(stack, coolTime > elapsed ? coolTime - elapsed : 0);
}

// --- Rematch ---------------------------------------------------------------------------------------

int ReqOnline_LobbyMember_ReMatchingOffer(LuaStack& stack)
{
    return PushBoolean(stack, Matching().DoReq_LobbyMember_ReMatchingOffer(LuaArguments::LenientInteger(stack, 1)));
}

int GetOnline_Lobby_ReMatchingSelect(LuaStack& stack)
{
    return PushInteger(stack, Matching().GetLobbyReMatchingSelect());
}

int GetOnline_Lobby_ReMatchingOffer(LuaStack& stack) { return PushInteger(stack, Matching().GetLobbyReMatchingOffer()); }

int ReMatchStart(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    const std::int32_t type =
        CombineRematchChoices(matching.GetLobbyReMatchingOffer(), matching.GetLobbyReMatchingSelect());
    // Called for -1 as well, so an unknown choice also replaces what the layer held before. The
    // script receives the same number.
    matching.DoReMatchDataSet(type);
    return PushInteger(stack, type);
}

int WatchGame_OrderSelectDataSet(LuaStack&)
{
    // 1 is the choice "order again" in the numbering of CombineRematchChoices; no offer or
    // selection is consulted.
    Matching().DoReMatchDataSet(1);
    return 0;
}

int ReMatchCountDown_Ranked(LuaStack& stack) { return PushBoolean(stack, Matching().DoReMatchCountDown()); }

// Exactly four bytes: the id up to its first zero, zero bytes after.
int GetReMatch_StageID(LuaStack& stack)
{
    const OnlineStageId id = Matching().DoGetReMatch_StageId();
    std::array<char, 4> bytes{};
    // The size test comes before the read, so no more than four characters are looked at. An id of
    // "AB" becomes A, B and two zero bytes, and its length in Lua is 4.
    for (std::size_t i = 0; i < bytes.size() && id[i] != '\0'; ++i) bytes[i] = id[i];
    return PushText(stack, std::string_view(bytes.data(), bytes.size()));
}

// --- Watch game ------------------------------------------------------------------------------------

int IsWatchGameStart(LuaStack& stack) { return PushBoolean(stack, Matching().IsWatchGameStart()); }

int IsWatchGameNotExist(LuaStack& stack) { return PushBoolean(stack, Matching().IsWatchGameNotExist()); }

int WatchGame_StartBattlePhase(LuaStack& stack) { return PushInteger(stack, Matching().GetWatchGameStartBattlePhase()); }

int WatchGameSendTerm(LuaStack& stack)
{
    Matching().DoWatchGameSendTerm(LuaArguments::LenientInteger(stack, 1));
    return 0;
}

int WatchGame_NextSelectPhase(LuaStack& stack)
{
    // An unknown or missing name sets phase 0, just as "Battle_End" does.
    Matching().SetWatchGamePhase(SelectPhaseNumber(LuaArguments::LenientText(stack, 1)));
    return 0;
}

// The answer also pauses or resumes the replay's watched playback.
int WatchGame_SelectSceneFrameCheck(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    // The frame check runs only after the watched game has started; before that the answer is
    // false and the arguments are not read.
    const bool stop = matching.IsWatchGameStart() &&
                      matching.DoWatchGameFrameCheck(LuaArguments::LenientInteger(stack, 1),
                                                     LuaArguments::LenientInteger(stack, 2));
    // Called with false too, since that is what lets a paused playback run again.
    ReplayFile::GetInstance().SetWatchGamePaused(stop);
    return PushBoolean(stack, stop);
}

int WatchGame_PauseOfSelectScene(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    // With an argument this sets and then reads, without one it only reads. The result comes from
    // the layer, so the script sees the value in force and not merely the one it passed.
    if (HasArgument(stack)) matching.SetWatchGamePauseOfSelectScene(LuaArguments::Flag(stack, 1));
    return PushBoolean(stack, matching.IsWatchGamePauseOfSelectScene());
}

int WatchGame_PlaySpeed(LuaStack& stack)
{
    OnlineMatching& matching = Matching();
    // Speed works the same way: the number is passed on without a limit here, and the layer's
    // value is returned.
    if (HasArgument(stack)) matching.SetWatchGamePlaySpeed(LuaArguments::LenientInteger(stack, 1));
    return PushInteger(stack, matching.GetWatchGamePlaySpeed());
}

// Only reports the limit to the script; WatchGame_PlaySpeed doesn't apply it.
int WatchGame_AccelSpeedMax(LuaStack& stack) { return PushInteger(stack, kWatchAccelSpeedMax); }

int WatchGame_AccelSpareFrame(LuaStack& stack) { return PushInteger(stack, kWatchAccelSpareFrame); }

} // namespace application::online_library_detail
