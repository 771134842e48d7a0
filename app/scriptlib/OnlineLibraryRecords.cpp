// The `Online` functions of score uploads, the user statistics, the play
// record and the store.

#include <algorithm>
#include <string>
#include <string_view>

#include "app/online/services/OnlineRankingLocalGameScoreUploader.h"
#include "app/online/services/OnlineStore.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamScoreUploader.h"
#include "app/online/services/SteamStats.h"
#include "app/online/transport/OnlineDevice.h"
#include "app/onlinebase/OnlineAccountData.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryFunctions.h"

namespace application::online_library_detail {

namespace {

// The character of a time-attack score when the script names none.
constexpr std::int32_t kNoCharacter = -1;

OnlineRankingLocalGameScoreUploader& TimeAttackUploader()
{
    return OnlineRankingLocalGameScoreUploader::GetInstance();
}

// A number argument whose absence (or nil) means `absent`.
std::int32_t NumberOr(LuaStack& stack, int index, std::int32_t absent)
{
    if (lua_isnoneornil(stack.GetState(), index)) return absent;
    return LuaArguments::LenientInteger(stack, index);
}

} // namespace

// ----- Score upload ------------------------------------------------------------------------------

int UploadTimeAttackScore(LuaStack& stack)
{
    const std::int32_t score = LuaArguments::LenientInteger(stack, 1);
    TimeAttackUploader().Upload(score, NumberOr(stack, 2, kNoCharacter));
    return 0;
}

int UploadTimeAttackScoreIsBusy(LuaStack& stack) { return PushBoolean(stack, TimeAttackUploader().IsBusy()); }

int UploadTimeAttackScoreLastError(LuaStack& stack) { return PushInteger(stack, TimeAttackUploader().GetLastError()); }

int SteamLeaderboardUploadIsBusy(LuaStack& stack)
{
    return PushBoolean(stack, SteamScoreUploader::GetInstance().IsBusy());
}

// ----- Statistics and the play record ------------------------------------------------------------

int CheckUserStats(LuaStack& stack)
{
    return PushBoolean(stack, SteamStats::GetInstance().CheckReceived(LuaArguments::Flag(stack, 1)));
}

// A ranked game counts as started at once and is stored so: a game abandoned
// later stays started and not finished. The month's board is looked up again
// when the month turned.
int OnlineBattleBegin(LuaStack& stack)
{
    if (LuaArguments::LenientText(stack, 1) != "ranked") return 0;
    OnlineAccountData* data = Device().GetLocalPlayRecord();
    if (data == nullptr) return 0;
    OnlinePlayRecord& record = data->m_PlayRecord;
    record.m_RankStartCount = std::min(record.m_RankStartCount + 1, OnlinePlayRecord::kMaxCounter);
    SteamStats::GetInstance().StoreRankedGameCounts(record);
    SteamLeaderboardDetails::GetInstance().CheckMonth();
    return 0;
}

int OnlineEnabledAccountPlayRecord(LuaStack& stack)
{
    return PushBoolean(stack, Device().GetLocalPlayRecord() != nullptr);
}

// The character's online use count (its counter 0); 0 for a character
// outside 0..37 (-1 and an absent argument included) and without a record.
int GetAvatarSelectCount(LuaStack& stack)
{
    const std::int32_t character = NumberOr(stack, 1, kNoCharacter);
    const OnlineAccountData* data = Device().GetLocalPlayRecord();
    const OnlinePlayAvatarPoint* record = data != nullptr ? data->FindCharacter(character) : nullptr;
    return PushInteger(stack, record != nullptr ? record->m_ActionCount[0] : 0);
}

// ----- Store -------------------------------------------------------------------------------------

int OnlineStoreBrowse(LuaStack& stack) { return PushBoolean(stack, OnlineStore::GetInstance().Browse()); }

int OnlineStoreCheckPublicityMessageIdReq(LuaStack& stack)
{
    return PushBoolean(stack, OnlineStore::GetInstance().RequestPublicityMessageCheck());
}

int OnlineStoreCheckPublicityMessageIdAck(LuaStack& stack)
{
    return PushBoolean(stack, OnlineStore::GetInstance().IsPublicityMessageCheckDone());
}

// The message's text id marked with "@", which the scripts' text lookup
// reads as an id; the empty text when there is no message.
int OnlineStoreGetPublicityMessageId(LuaStack& stack)
{
    const std::string id = OnlineStore::GetInstance().GetPublicityMessageId();
    return PushText(stack, id.empty() ? std::string() : "@" + id);
}

} // namespace application::online_library_detail
