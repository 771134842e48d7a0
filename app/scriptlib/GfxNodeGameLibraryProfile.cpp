// The members of the movies' library `game` for the online profile: the
// owner settings it shows, the player's own online record, and the
// controller and platform queries of the menus.

#include <cstdint>
#include <string>

#include "app/input/InputNode.h"
#include "app/online/transport/OskDevice.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/progress/GameProgress.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/scriptlib/GfxNodeGameLibrary.h"
#include "app/scriptlib/GfxNodeGameLibraryRecords.h"
#include "halde/HdDebuggerLog.h"

namespace application::gfx_game_detail {

namespace {

// The scene mode in which OwnerSettingLanguage swaps the languages below for English.
constexpr int kMainSceneMode = 2;
// Languages that the main menu shows in English: simplified and
// traditional Chinese and Korean.
constexpr std::uint32_t kEnglish = 1;
constexpr std::uint32_t kSimplifiedChinese = 2;
constexpr std::uint32_t kTraditionalChinese = 3;
constexpr std::uint32_t kKorean = 8;
// The controller members' lines go to debug-log category 1.
constexpr std::uint32_t kControllerLogCategory = 1;

// Returns a reference into the progress singleton, so members read the record as it stands at the
// call.
const GameProgress::OnlineRecord& Record() { return GameProgress::GetInstance().GetOnlineRecord(); }

// --- Owner settings --------------------------------------------------------------

int OwnerSettingLanguage(LuaStack& stack)
{
    std::uint32_t language = OwnerSetting::GetInstance().GetLanguage();
    const bool main = CoinIndicator::GetInstance().GetSceneMode() == kMainSceneMode;
    // Both conditions are required: Korean (8) is pushed as 1 in scene mode 2 and stays 8 in other
    // modes. Only the local copy changes, never the owner's setting.
    if (main && (language == kSimplifiedChinese || language == kTraditionalChinese || language == kKorean)) {
        language = kEnglish;
    }
    return PushNumber(stack.GetState(), language);
}

int OwnerIconId(LuaStack& stack) { return PushNumber(stack.GetState(), OwnerSetting::GetInstance().GetOnlineIcon()); }

int OwnerMessageId(LuaStack& stack)
{
    return PushNumber(stack.GetState(), OwnerSetting::GetInstance().GetOnlineMessage());
}

// A team entry's character only while all three entries are valid.
int OnlineOwnerTeamIcon(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // The cast turns a negative index into a very large one, so the single size test below rejects
    // both ends; -1 becomes 4294967295.
    const auto entry = static_cast<std::uint32_t>(ReadInt(state, 1));
    const OwnerSetting::OnlineTeam& team = OwnerSetting::GetInstance().GetOnlineTeam();
    for (const OwnerSetting::OnlineTeamEntry& member : team) {
        // The same cast makes a negative character id fail the upper limit. One invalid entry
        // makes the answer -1 for every index, even those whose own entry is valid.
        const bool valid = static_cast<std::uint32_t>(member.m_AvatarID) <= OwnerSetting::kMaxTeamCharacter &&
                           member.m_ColorVariation <= OwnerSetting::kMaxTeamColor;
        if (!valid) return PushNumber(state, -1);
    }
    if (entry >= team.size()) return PushNumber(state, -1);
    return PushNumber(state, team[entry].m_AvatarID);
}

// --- The player's own online record -------------------------------------------------

int OnlineFightRate(LuaStack& stack)
{
    return PushNumber(stack.GetState(), GetOnlineMatching().GetLocalMemberInfo().m_NetLevel);
}

int DeviceAccountName(LuaStack& stack)
{
    const OskDevice& device = OskDevice::GetInstance();
    // Any account status other than online shows the placeholder, and the device is not asked for
    // a name.
    if (device.GetAccountStatus() != OnlineDevice::kAccountOnline) return PushText(stack.GetState(), "---");
    std::string name;
    device.GetLocalPlayerName(name);
    return PushText(stack.GetState(), name.c_str());
}

// The record field is a template argument, so each field gets its own plain function whose address
// fits the member table. It accepts only 32-bit signed fields; wider values such as points need a
// text pusher.
template <std::int32_t GameProgress::OnlineRecord::*Field>
int PushRecordNumber(LuaStack& stack)
{
    return PushNumber(stack.GetState(), Record().*Field);
}

int OnlineBattleRecordPastTen(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // The cast keeps the 32 bits of the history word and only changes how they are read. The
    // position comes straight from the script, with a missing argument counting as 0.
    return PushNumber(state, PastTenResult(static_cast<std::uint32_t>(Record().m_RankHistory), ReadInt(state, 1)));
}

// The stored level counts from 0, so a stored 0 is shown as level 1.
int OnlinePlayerSkillLevel(LuaStack& stack) { return PushNumber(stack.GetState(), Record().m_Level + 1); }

// Pushed as text because PushNumber works at float width, which represents consecutive whole
// numbers only up to 16777216; larger totals would lose digits.
int OnlinePlayerSkillExp(LuaStack& stack) { return PushLongText(stack.GetState(), Record().m_Points); }

// Shifts a zero-based level by one, as OnlinePlayerSkillLevel does.
int OnlineBestCharSkillLevel(LuaStack& stack)
{
    return PushNumber(stack.GetState(), Record().m_TopCharacterLevel + 1);
}

int OnlineBestCharSkillExp(LuaStack& stack) { return PushLongText(stack.GetState(), Record().m_TopCharacterPoints); }

int OnlineBattleCompleteRate(LuaStack& stack)
{
    const auto counted = static_cast<std::uint32_t>(Record().m_RankStartCount);
    const auto completed = static_cast<std::uint32_t>(Record().m_RankEndCount);
    // The arguments go in as counted, then completed, while the log line prints them the other way
    // round: 9 completed of 10 counted ends in <9 / 10>. In the log format, the space after the
    // last hex escape must stay, since a hex digit placed there would be read as part of the
    // escape.
    const std::int32_t rate = BattleCompleteRate(counted, completed, -1);
    // The percent sign is the full-width one of the program's log (two
    // Shift-JIS bytes).
    halde::DebugLogPrintf("BattleCompleteRate: PlayerData %d\x81\x93 <%d / %d> \n", rate, static_cast<int>(completed),
                          static_cast<int>(counted));
    return PushNumber(stack.GetState(), rate);
}

// Null when no record is found for the id, so each caller needs its own fallback. A missing
// argument looks up id 0.
const GameProgress::CharacterOnlineRecord* CharacterRecord(lua_State* state)
{
    return GameProgress::GetInstance().FindCharacterOnline(ReadInt(state, 1));
}

int OnlineCharSkillLevel(LuaStack& stack)
{
    const GameProgress::CharacterOnlineRecord* record = CharacterRecord(stack.GetState());
    // The level is worked out from the character's points, not read from a stored level as for the
    // player. Without a record it is 0.
    return PushNumber(stack.GetState(), record ? ShownLevel(record->m_Points) : 0);
}

// Gives the text for 0 when the character has no record, so movies receive a string in both cases.
int OnlineCharSkill(LuaStack& stack)
{
    const GameProgress::CharacterOnlineRecord* record = CharacterRecord(stack.GetState());
    return PushLongText(stack.GetState(), record ? record->m_Points : 0);
}

// Online count n of the character (0 is its use count), unsigned.
template <int Count>
int PushCharacterCount(LuaStack& stack)
{
    // Count is fixed at compile time by the member table and is not checked against the array
    // here, so a new entry must use an existing index. The unsigned cast means a stored -1 would
    // be shown as 4294967295.
    const GameProgress::CharacterOnlineRecord* record = CharacterRecord(stack.GetState());
    return PushUnsignedText(stack.GetState(), record ? static_cast<std::uint32_t>(record->m_Counts[Count]) : 0);
}

// --- Controllers and the platform ------------------------------------------------

// The style that the Input's node reports for it; 0 without an Input.
int StyleOf(const halde::HdRefCountablePtr<Input>& input)
{
    // Two steps can fail, a missing Input and an Input without an owner, and both end in style 0.
    // The caller must hold its reference to the Input until this returns.
    InputNode* node = input ? input->GetOwner() : nullptr;
    return node ? node->GetControllerStyle(input->GetDeviceId()) : 0;
}

// Takes no account of arguments or settings: the answer is the same on each call.
int IsOKButtonFlip(LuaStack& stack) { return PushBoolean(stack.GetState(), true); }

// Scripts compare the name, so it stays what the menus were written for.
int GetPlatformName(LuaStack& stack) { return PushText(stack.GetState(), "win32"); }

int GetPrimaryControllerUserID(LuaStack& stack)
{
    const int user = CoinIndicator::GetInstance().GetPrimaryUserId();
    // The log function takes the category between the format and its values, so the first value
    // for the format is the third argument.
    halde::DebugLogPrintfCategory("> ---- GfxNode::GetPrimaryControllerUserID(): %d\n", kControllerLogCategory, user);
    return PushNumber(stack.GetState(), user);
}

int GetPrimaryControllerStyle(LuaStack& stack)
{
    int style = 0;
    {
        // The counted reference keeps the Input alive while StyleOf uses it. The inner block
        // releases it before the logging and the Lua push, so it is not held across them.
        const halde::HdRefCountablePtr<Input> input = CoinIndicator::GetInstance().GetPrimaryReader().m_Input;
        style = StyleOf(input);
    }
    halde::DebugLogPrintfCategory("> ---- GfxNode::GetPrimaryControllerStyle(): %d\n", kControllerLogCategory, style);
    return PushNumber(stack.GetState(), style);
}

int GetControllerStyle(LuaStack& stack)
{
    lua_State* state = stack.GetState();
    // The slot is passed on without a range check, and a missing argument asks for slot 0.
    const std::int32_t slot = ReadInt(state, 1);
    int style = 0;
    {
        // Held in its own block for the same reason as in GetPrimaryControllerStyle; a slot that
        // yields no Input gives style 0.
        const halde::HdRefCountablePtr<Input> input = CoinIndicator::GetInstance().GetUserInput(slot);
        style = StyleOf(input);
    }
    halde::DebugLogPrintfCategory("> ---- GfxNode::GetControllerStyle(%d): %d\n", kControllerLogCategory, slot, style);
    return PushNumber(state, style);
}

} // namespace

// Binds script names to functions, several of them template instances that differ only in a field
// or an index. The number in PushCharacterCount decides which count a movie gets, so it must be
// changed together with the order of m_Counts: index 2, for instance, is served as
// OnlineCharKoCount.
void AppendProfileMembers(LuaLibraryEntries& entries)
{
    using Online = GameProgress::OnlineRecord;
    entries.insert(entries.end(), {
        {"OwnerSettingLanguage", &OwnerSettingLanguage},
        {"OwnerIconId", &OwnerIconId},
        {"OwnerMessageId", &OwnerMessageId},
        {"OnlineOwnerTeamIcon", &OnlineOwnerTeamIcon},
        {"OnlineFightRate", &OnlineFightRate},
        {"DeviceAccountName", &DeviceAccountName},
        {"OnlineRankIcon", &PushRecordNumber<&Online::m_RankWord>},
        {"OnlineBestCharIcon", &PushRecordNumber<&Online::m_TopCharacterId>},
        {"OnlineBattleRecordPastTen", &OnlineBattleRecordPastTen},
        {"OnlinePlayerSkillLevel", &OnlinePlayerSkillLevel},
        {"OnlinePlayerSkillExp", &OnlinePlayerSkillExp},
        {"OnlineBestCharSkillLevel", &OnlineBestCharSkillLevel},
        {"OnlineBestCharSkillExp", &OnlineBestCharSkillExp},
        {"OnlineRankBattleRecordWin", &PushRecordNumber<&Online::m_RankWins>},
        {"OnlineRankBattleRecordLose", &PushRecordNumber<&Online::m_RankLosses>},
        {"OnlineMostConsecutiveWins", &PushRecordNumber<&Online::m_RankLongestStreak>},
        {"OnlineBattleCompleteRate", &OnlineBattleCompleteRate},
        {"OnlinePlayerBattleRecordWin", &PushRecordNumber<&Online::m_PlayWins>},
        {"OnlinePlayerBattleRecordLose", &PushRecordNumber<&Online::m_PlayLosses>},
        {"OnlineCharSkillLevel", &OnlineCharSkillLevel},
        {"OnlineCharSkill", &OnlineCharSkill},
        {"OnlineCharBattleCount", &PushCharacterCount<1>},
        {"OnlineCharKoCount", &PushCharacterCount<2>},
        {"OnlineCharPerfectWinCount", &PushCharacterCount<3>},
        {"OnlineCharSuperSpecialFinishCount", &PushCharacterCount<4>},
        {"OnlineCharZenithFinishCount", &PushCharacterCount<5>},
        {"OnlineCharExSpecialUseCount", &PushCharacterCount<6>},
        {"OnlineCharSuperSpecialUseCount", &PushCharacterCount<7>},
        {"OnlineCharZenithUseCount", &PushCharacterCount<8>},
        {"OnlineCharHyperDriveUseCount", &PushCharacterCount<9>},
        {"IsOKButtonFlip", &IsOKButtonFlip},
        {"GetPlatformName", &GetPlatformName},
        {"GetPrimaryControllerUserID", &GetPrimaryControllerUserID},
        {"GetPrimaryControllerStyle", &GetPrimaryControllerStyle},
        {"GetControllerStyle", &GetControllerStyle},
    });
}

} // namespace application::gfx_game_detail
