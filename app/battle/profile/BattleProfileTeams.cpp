// The team operations of the battle profile: appending members with random
// replacements, deciding colours against the other team, disbanding and
// restoring retired members.

#include <algorithm>
#include <utility>

#include "app/battle/common/PlayerClut.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/battle/profile/BattleProfileEnvironment.h"
#include "app/save/OwnerSetting.h"
#include "app/script/GameRandom.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

constexpr const char* kAlternativeColorEvent = "NodeEventIsAlternativeColor";
constexpr const char* kExcludeColorEvent = "NodeEventCharaSelExcludeColor";

// The two ranges adjoin without overlap, and the first customised colour is kPaletteColorCount,
// which becomes customised slot 0 in ApplyMemberColor.
bool IsPaletteColor(int colour) { return colour >= 0 && colour < TeamProfile::kPaletteColorCount; }
bool IsCustomColor(int colour) { return colour >= TeamProfile::kPaletteColorCount && colour < TeamProfile::kColorCount; }

// Another team's member with this exact id and colour.
const TeamProfile::Entry* FindMatchingMember(const TeamProfile& team, int id, int colour)
{
    // Covers retired members as well, since they stay within m_MemberCount, but not the unused
    // places behind it.
    for (std::uint32_t i = 0; i < team.m_MemberCount; ++i) {
        const TeamProfile::Entry& entry = team.m_Member[i];
        if (entry.avatar_id == id && static_cast<int>(entry.color_variation) == colour) return &entry;
    }
    return nullptr;
}

bool IsGameSyncRunning(const OnlineMatching& matching)
{
    return IsInOnlineRoom(matching) && matching.IsGameSyncRunning();
}

} // namespace

void BattleProfile::InstallRandomSelectAvatarSet(const std::set<int>& ids)
{
    std::vector<std::int32_t>& list = m_RandomSelectAvatarList;
    // The set yields ascending ids without repeats, so the same set gives the same list order, on
    // which the later random picks depend.
    list.assign(ids.begin(), ids.end());
    // Each id outside 0..37 takes the last valid id from the end.
    std::size_t i = 0;
    // For -1, 5, 7, 40: -1 is invalid, 40 is dropped from the end, and 7 moves into the first
    // place, which leaves 7, 5.
    while (i < list.size()) {
        if (TeamProfile::IsValidCharacter(list[i])) {
            ++i;
            continue;
        }
        while (!list.empty() && !TeamProfile::IsValidCharacter(list.back())) list.pop_back();
        // The invalid id at i was itself dropped from the end, so nothing is left to fill.
        if (i >= list.size()) break;
        list[i] = list.back();
        list.pop_back();
        ++i;
    }
    // With no valid id left, all characters become candidates, so the list is not empty after an
    // install.
    if (list.empty()) {
        for (int id = 0; id < TeamProfile::kAvatarCount; ++id) list.push_back(id);
    }
}

// Moves the ids the team holds to the end of the list, in place and for
// good (the next pick starts from this order), then draws among the others.
int BattleProfile::PickRandomAvatar(const TeamProfile& team)
{
    // Two indices close in from both ends and swap a held id at the front with a free one at the
    // back. With 4, 9, 2, 6 and a team holding 4 and 6, the list becomes 2, 9, 4, 6 and the draw
    // is between 2 and 9.
    std::vector<std::int32_t>& list = m_RandomSelectAvatarList;
    std::size_t front = 0;
    std::size_t back = list.size();
    while (true) {
        while (front < back && !team.ContainsCharacter(list[front])) ++front;
        while (back > front && team.ContainsCharacter(list[back - 1])) --back;
        if (front >= back) break;
        std::swap(list[front], list[back - 1]);
        ++front;
        --back;
    }
    const std::size_t free = front;
    // If the team holds every listed id, the answer is character 0 and no random number is drawn,
    // which also avoids a remainder by zero.
    if (free == 0) return 0;
    // Takes one number from the main random sequence, so the result depends on the list's present
    // order as well as on the draws before it.
    return list[MainRandom.Draw() % free];
}

// Adds a member to a side's team, replacing an invalid or already held character with a random
// one. Undecided members get a placeholder colour that differs by side; a negative colour means
// the side's number, so side 1 gets colour 1.
void BattleProfile::TeamAppendMember(int side, int id, int colour, bool undecided, bool alternative)
{
    if (side < 0 || side >= kSideCount) return;
    int decided = colour;
    if (undecided) {
        decided = TeamProfile::kUndecidedColorBase + side;
    } else if (colour < 0) {
        decided = side;
    }
    TeamProfile& team = m_PlayerState[side].team;
    int index;
    if (!TeamProfile::IsValidCharacter(id) || team.ContainsCharacter(id)) {
        // The pick runs before the append, so it can use up a random number and reorder the list
        // even when the team is full.
        index = team.Append(PickRandomAvatar(team), decided, undecided);
        if (index >= 0) team.m_Member[index].random_selected = true;
    } else {
        index = team.Append(id, decided, undecided);
    }
    // An undecided member has no colour to settle yet. The index may be -1 here, which
    // ApplyMemberColor accepts.
    if (!undecided) ApplyMemberColor(side, index, decided, alternative);
}

// Settles a member's colour in steps: it limits the alternative flag, resolves a clash between or
// within the teams, stores the flag, tells the user interface, and counts the selection.
void BattleProfile::ApplyMemberColor(int side, int index, int colour, bool alternative)
{
    if (side < 0 || side >= kSideCount) return;
    BattleProfileEnvironment& environment = BattleProfileEnvironment::GetCurrent();
    TeamProfile& own = m_PlayerState[side].team;
    TeamProfile& other = m_PlayerState[1 - side].team;
    // An index outside the members (a full team's failed append gives -1,
    // a script may pass anything) fails every test of the entry and
    // receives no write.
    TeamProfile::Entry* entry =
        index >= 0 && static_cast<std::uint32_t>(index) < own.m_MemberCount ? &own.m_Member[index] : nullptr;

    // The member appended last.
    const int id = own.m_RetiredMemberCount >= 1 && own.m_RetiredMemberCount - 1 < own.m_MemberCount
                       ? own.m_Member[own.m_RetiredMemberCount - 1].avatar_id
                       : -1;
    // A customised colour's flag comes from its record below.
    if (!IsCustomColor(colour)) {
        // The alternative flag survives only for a palette colour for which the character really
        // has an alternative palette.
        alternative = alternative && TeamProfile::IsValidCharacter(id) && IsPaletteColor(colour) &&
                      PlayerClut::GetInstance().HasAlternativePalette(id, colour);
    }

    // These two steer the end of the method. A palette colour with custom false just stores the
    // flag; with custom true, a false notify broadcasts the alternative-colour event, and a true
    // one looks the flag up in the colour's record.
    bool notify = true;
    bool custom = false;
    if (IsPlaying(side) && !IsPlaying(1 - side)) {
        // Against the computer the computer's member gives way.
        if (entry && entry->color_undecided) own.ResolveColorClash(id, colour, alternative);
        other.ResolveColorClash(id, colour, false);
    } else if (colour >= TeamProfile::kPaletteColorCount && FindMatchingMember(other, id, colour)) {
        notify = !own.ResolveColorClash(id, colour + 10, alternative);
        // Keeps the result of the clash: with custom false, the later block for customised colours
        // would set notify back to true.
        custom = true;
    } else if (const TeamProfile::Entry* match = FindMatchingMember(other, id, colour);
               match && match->color_is_alternative == alternative) {
        // Reached for palette colours only, because a matching customised colour was taken by the
        // branch above. The same colour with a different alternative flag is no clash.
        own.ResolveColorClash(id, colour + 10, alternative);
    } else {
        // No clash with the other team: what remains is a repeat within the own team, judged by
        // the colour the entry holds now and not by the one asked for.
        const int current = entry ? static_cast<int>(entry->color_variation) : 0;
        if (FindMatchingMember(own, id, current) && entry && entry->color_undecided) {
            own.ResolveColorClash(id, colour, false);
        }
    }
    if (!custom) {
        if (colour < TeamProfile::kPaletteColorCount) {
            if (entry) entry->color_is_alternative = alternative;
        } else {
            custom = true;
            notify = true;
        }
    }
    if (custom) {
        if (!notify) {
            const GFxValue args[] = {GFxValue(static_cast<double>(side)),
                                     GFxValue(entry ? static_cast<bool>(entry->color_is_alternative) : false)};
            GFX_dispatcherHook::Broadcast(kAlternativeColorEvent, args, 2);
        } else {
            // The record is looked up by character and customised slot, counted from 0.
            const int slot = colour - TeamProfile::kPaletteColorCount;
            const OnlineMatching& matching = GetOnlineMatching();
            const int port = GetInputPort(side);
            bool customAlternative = false;
            // The order of sources matters: a watched game supplies both sides' colours, then
            // comes the peer for an online port, and last the local settings. Without a local
            // record the flag is false.
            if (matching.IsWatchGameStart()) {
                customAlternative = matching.GetWatchGameCustomizeColor(side, id, slot).m_FlgAlternative;
            } else if (port == -2 || port == -3) {
                customAlternative = matching.GetPeerCustomizeColor(id, slot).m_FlgAlternative;
            } else if (const OwnerSetting::CustomColor* record = OwnerSetting::GetInstance().FindCustomColor(id, slot)) {
                customAlternative = record->m_FlgAlternative;
            }
            if (entry) entry->color_is_alternative = customAlternative;
        }
    }
    const GFxValue sideArg(static_cast<double>(side));
    // Sent on every call with a valid side, even when the index names no member, and only after
    // the flag has been stored.
    GFX_dispatcherHook::Broadcast(kExcludeColorEvent, &sideArg, 1);

    // The counters are per character and palette colour; a customised
    // colour of the last member is not counted.
    if (IsPlaying(side) && !environment.IsScriptFlagSet("IsRandomSelectedCharacter") && own.m_MemberCount > 0) {
        // The colour is read back from the team instead of taken from the argument, so the count
        // follows what the last member holds after the clash steps.
        const int lastColour = static_cast<int>(own.m_Member[own.m_MemberCount - 1].color_variation);
        if (TeamProfile::IsValidCharacter(id) && IsPaletteColor(lastColour)) environment.CountSelection(id, lastColour);
    }
}

void BattleProfile::TeamDisband(int side)
{
    if (side < 0 || side >= kSideCount) return;
    PlayerState& state = m_PlayerState[side];
    state.team.Disband();
    halde::DebugLogPrintf("> BattleProfile: TeamDisband side %d\n", side);
    // The point records belong to the characters of the team just disbanded; kept, they would
    // carry over into the next team's register.
    state.online_avatar_point_register.clear();
}

// Stamps the frame that IsOrderConfirmed waits on. Both restore methods call it, and it acts once
// neither team has a retired member; a further call in that state moves the stamp to the later
// frame.
void BattleProfile::ConfirmOrderWhenComplete()
{
    const OnlineMatching& matching = GetOnlineMatching();
    if (!IsGameSyncRunning(matching)) return;
    if (m_PlayerState[0].team.m_RetiredMemberCount == 0 && m_PlayerState[1].team.m_RetiredMemberCount == 0) {
        m_OrderConfirmedFrame = matching.GetSyncFrameCount();
    }
}

void BattleProfile::TeamRestoreRetiredMember(int side, int index)
{
    if (side < 0 || side >= kSideCount || index < 0 || index >= TeamProfile::kMaxMemberCount) return;
    PlayerState& state = m_PlayerState[side];
    TeamProfile& team = state.team;
    // With A, B both retired, restoring index 0 gives B, A with one retired and A in front.
    // Restoring index 0 again leaves the order, brings the count to 0 and puts B in front, so the
    // member restored last fights first.
    if (static_cast<std::uint32_t>(index) < team.m_RetiredMemberCount) {
        // The restored member moves to the last retired place, which the
        // decrement makes the front.
        std::rotate(team.m_Member + index, team.m_Member + index + 1, team.m_Member + team.m_RetiredMemberCount);
        --team.m_RetiredMemberCount;
    }
    state.flg_member_changed = true;
    // Marks the index passed in, not the member's new place, and does so even if that index was
    // not retired.
    state.flg_order_decided[index] = true;
    // Must follow the decrement, since it reads the retired counts.
    ConfirmOrderWhenComplete();
    if (IsGameSyncRunning(GetOnlineMatching()) || team.m_FlgTeamRandom) return;
    if (team.HasFrontMember() && team.GetFrontMember().random_selected) return;
    // Marks the front member, which after a restore above is the member just restored.
    MarkSelected(side, team.GetFrontCharacter());
}

void BattleProfile::TeamRestoreRetiredMembers(int side)
{
    if (side < 0 || side >= kSideCount) return;
    PlayerState& state = m_PlayerState[side];
    TeamProfile& team = state.team;
    // Brings the members still standing to the front and keeps the order within both groups: A, B
    // retired and C standing gives C, A, B, so C stays the front member. With none or all retired
    // there is nothing to move.
    if (team.m_RetiredMemberCount > 0 && team.m_RetiredMemberCount < team.m_MemberCount) {
        std::rotate(team.m_Member, team.m_Member + team.m_RetiredMemberCount, team.m_Member + team.m_MemberCount);
    }
    team.m_RetiredMemberCount = 0;
    state.flg_member_changed = true;
    // All places count as decided at once, including those without a member.
    std::fill(std::begin(state.flg_order_decided), std::end(state.flg_order_decided), true);
    ConfirmOrderWhenComplete();
    if (IsGameSyncRunning(GetOnlineMatching()) || team.m_FlgTeamRandom) return;
    // The whole team has come back, so each member not drawn at random is marked, where the single
    // restore marks only the front one.
    for (std::uint32_t i = 0; i < team.m_MemberCount; ++i) {
        if (!team.m_Member[i].random_selected) MarkSelected(side, team.m_Member[i].avatar_id);
    }
}

} // namespace application
