/*
 * Decides which achievements a game event earns and reports them to Steam. Unlock takes an event
 * kind and a value, and RunChecks picks the checks for that kind, which compare saved progress,
 * the online record or the battle profile with fixed thresholds. Each passed check goes through
 * AddAchievement, which marks the progress data and collects the id. Unlock then sets the
 * collected ids and stores them in one request, and the service's answer comes back later through
 * a callback. The kind, value and collected list are members shared by these steps, so one call
 * has to finish before the next begins.
 */
#include "app/online/match/Trophy.h"

#include <algorithm>
#include <array>

#include "app/battle/profile/BattleProfile.h"
#include "app/online/transport/OnlinePlayAccount.h"
#include "app/progress/GameProgress.h"
#include "app/save/CoinIndicator.h"
#include "app/save/OwnerSetting.h"
#include "app/save/SceneMode.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallback.h"

namespace application {

namespace {

namespace client = middleware::client;

// The service's names of achievements 1 to 46.
constexpr std::array<const char*, Trophy::kAchievementCount> kApiNames = {
    "lets_see_what_you've_got",
    "do_you_understand_now",
    "show_me_what_humans_are_made_of",
    "whats_wrong",
    "strength",
    "spinning",
    "yahoo",
    "yeah",
    "hey",
    "yay_perfect",
    "this_is_only_natural",
    "play_time_is_over",
    "and_the_final_blow",
    "come_back_later",
    "mission_complete",
    "piece_of_cake",
    "not_bad",
    "time_will_soon_turn_to_ashes",
    "after_all_youre_just_trash",
    "youre_not_so_bad",
    "its_about_time_to_start",
    "here_i_come_buddy",
    "hey_hey_hey",
    "great",
    "you_cant_win_against_me",
    "how_was_it",
    "this_is_my_victory",
    "looks_like_i_was_just_on_time",
    "you_cant_compare_to_me",
    "i_will_execute_my_mission",
    "im_enough_for_this_job",
    "that_should_do_it",
    "yes_im_the_best",
    "lets_play_warrior",
    "go_easy_on_me",
    "good",
    "hot_wasnt_it",
    "i_shall_not_waver",
    "yeah2",
    "this_was_just_a_greeting",
    "doesnt_it_feel_good",
    "isnt_this_fun_eh",
    "excellent",
    "okay",
    "number_1",
    "yeah_i_did_it",
};

// One achievement granted when a play statistic reaches a threshold.
struct StatisticRule {
    int m_Id;
    GameProgress::Statistic m_Statistic;
    std::int32_t m_Threshold;
};

// Rules on the same statistic are steps of one count: with 300 successful target actions both 3
// and 4 are collected, with 299 only 3.
constexpr std::array<StatisticRule, 15> kStatisticRules = {{
    {3, GameProgress::kStatSuccessTargetAction, 10},
    {4, GameProgress::kStatSuccessTargetAction, 300},
    {5, GameProgress::kStatSkillHit, 100},
    {6, GameProgress::kStatExSkillHit, 100},
    {7, GameProgress::kStatSuperSkillHit, 100},
    {8, GameProgress::kStatExSuperSkillHit, 100},
    {9, GameProgress::kStatZenithHit, 100},
    {10, GameProgress::kStatPerfectWin, 10},
    {11, GameProgress::kStatStraightWin, 10},
    {12, GameProgress::kStatSuperSkillFinish, 50},
    {13, GameProgress::kStatZenithFinish, 50},
    {14, GameProgress::kStatDriveCancel, 50},
    {15, GameProgress::kStatSuperCancel, 50},
    {16, GameProgress::kStatHdCancel, 50},
    {17, GameProgress::kStatMaxCancel, 50},
}};

// One achievement granted when an online count reaches a threshold.
struct CountRule {
    int m_Id;
    std::int64_t m_Threshold;
};

// The online rules are lower bounds too, so 60 games collect 35 and 36 but not 37.
constexpr std::array<CountRule, 4> kOnlineGameRules = {{{35, 1}, {36, 50}, {37, 100}, {38, 300}}};
constexpr std::array<CountRule, 5> kOnlineWinRules = {{{39, 1}, {40, 5}, {41, 25}, {42, 50}, {43, 100}}};
constexpr std::array<CountRule, 3> kStreakRules = {{{44, 1}, {45, 5}, {46, 10}}};

// Arcade clear ranks that grant an achievement.
constexpr int kArcadeRankAshes = 4;
constexpr int kArcadeRankTrash = 5;
// Special intrusion values that grant an achievement.
constexpr std::array<CountRule, 3> kIntrudeRules = {{{23, 1}, {24, 5}, {25, 6}}};

constexpr int kTimeAttackCharactersNeeded = 30;
constexpr std::int32_t kTrialMissionsNeeded = 200;
// Compared with a plain "greater than", so the tenth room is the first that counts; the customised
// characters below work the same way.
constexpr std::int32_t kRoomsNeeded = 9;        // more than this
constexpr int kCustomizedCharactersNeeded = 9;   // more than this
constexpr std::uint32_t kHardestDifficulty = 4;

// Achievements whose first unlock also raises the new-invitation flag.
bool RaisesNewInvitation(int id) noexcept { return (id >= 1 && id <= 28) || id == 30 || id == 31; }

// Calls the given finder for indices 0 to N - 1 and stops at the first flag that is not set. Each
// result is dereferenced unchecked, so N must not exceed the range the finder covers.
template <std::size_t N>
bool AllSet(GameProgress& progress, bool* (GameProgress::*find)(int) noexcept)
{
    for (int index = 0; index < static_cast<int>(N); ++index) {
        if (!*(progress.*find)(index)) return false;
    }
    return true;
}

} // namespace

Trophy& Trophy::GetInstance()
{
    static Trophy instance(Sources{&GameProgress::GetInstance(), &OwnerSetting::GetInstance(),
                                   &BattleProfile::GetInstance(), &CoinIndicator::GetInstance(),
                                   &OnlinePlayAccount::GetInstance(), &client::Client::GetInstance()});
    return instance;
}

// The client pointer is used at once and must not be null. The app id is read once and kept for
// telling this program's stored notices from others.
Trophy::Trophy(const Sources& sources) : m_Sources(sources), m_AppId(sources.m_Client->Utils().GetAppID())
{
    // The handler captures this object's address, so the callback is held as a member and goes
    // away with it.
    m_StoredCallback = std::make_unique<client::ClientCallback<client::UserAchievementStored_t>>(
        m_Sources.m_Client->Callbacks(),
        [this](const client::UserAchievementStored_t& stored) { OnAchievementStored(stored); });
}

Trophy::~Trophy() = default;

const char* Trophy::GetAchievementApiName(int id) noexcept
{
    // Ids start at 1 and the table at 0: id 46 reads entry 45, while 0 and 47 answer "fail".
    if (id < 1 || id > kAchievementCount) return "fail";
    return kApiNames[static_cast<std::size_t>(id - 1)];
}

bool Trophy::Unlock(int kind, int value)
{
    // An unknown high kind counts as success and leaves the last error and the collected ids of
    // the previous call as they were.
    if (kind > kLastKind) return true;
    if (m_FlgBusy) {
        m_LastError = kErrorBusy;
        return false;
    }
    // The list holds one call's ids only; without this the ids of an earlier event would be sent
    // again.
    m_Collected.clear();
    m_LastError = 0;
    m_Kind = kind;
    m_Value = value;
    RunChecks(kind);
    if (m_Collected.empty()) return true;
    client::Client& client = *m_Sources.m_Client;
    // Without a logon nothing is sent, yet the answer is true and the progress flags are already
    // marked. The threshold checks do not look at those flags, so a later event of a fitting kind
    // collects the same ids again.
    if (!client.User().BLoggedOn()) return true;
    // SetAchievement only changes the client's local copy; the single StoreStats after the loop
    // sends the whole batch. Its result says whether the request was started, not whether the
    // service has stored it.
    for (const int id : m_Collected) client.UserStats().SetAchievement(GetAchievementApiName(id));
    return client.UserStats().StoreStats();
}

void Trophy::RunChecks(int kind)
{
    GameProgress& progress = *m_Sources.m_Progress;
    switch (kind) {
    case kKindBattleResult:
        CheckStatistics();
        CheckArcade();
        break;
    case kKindOnlineBattleResult:
        CheckOnlineRecord();
        CheckStatistics();
        break;
    case kKindArcadeClear:
        // The two conditions are independent: a clear at the hardest difficulty with value 0 gives
        // 27 alone, and with another value both.
        if (IsQualifyingSceneMode() && m_Value != 0) AddAchievement(26);
        if (IsQualifyingSceneMode() && m_Sources.m_Settings->GetDifficulty() == kHardestDifficulty) AddAchievement(27);
        break;
    case kKindTutorialClear:
        if (AllSet<GameProgress::kTutorialCount>(progress, &GameProgress::FindTutorialClear)) AddAchievement(20);
        break;
    case kKindArcadeSpecialIntrude:
        if (!IsQualifyingSceneMode()) break;
        for (const CountRule& rule : kIntrudeRules) {
            // An exact match, unlike the count rules: value 5 gives 24 only, and value 7 gives
            // none.
            if (m_Value == rule.m_Threshold) AddAchievement(rule.m_Id);
        }
        break;
    case kKindTimeAttack:
        CheckTimeAttack();
        break;
    case kKindSurvival:
        // The limits are exclusive and build on each other: 3 gives 30, and 35 gives both 30 and
        // 31.
        if (m_Value > 2) AddAchievement(30);
        if (m_Value > 34) AddAchievement(31);
        break;
    case kKindTrial:
        CheckTrial();
        break;
    case kKindStoryClear:
        AddAchievement(1);
        break;
    case kKindStoryChapterOpen:
        CheckStoryChapters();
        break;
    case kKindOnlineCreateRoom:
        if (progress.CreatedRoomCount() > kRoomsNeeded) AddAchievement(34);
        break;
    case kKindCreateCustomizeColor: {
        int customized = 0;
        for (int character = 0; character < GameProgress::kCharacterCount; ++character) {
            // Counts characters with the flag set, not colours, so several colours for one
            // character add 1.
            customized += *progress.FindCreateCustomize(character) ? 1 : 0;
        }
        if (customized > kCustomizedCharactersNeeded) AddAchievement(22);
        break;
    }
    case kKindCustomizeProfile:
        if (AllSet<GameProgress::kProfileCount>(progress, &GameProgress::FindCustomizeProfile)) AddAchievement(21);
        break;
    case kKindUnlockAll:
        // Goes through AddAchievement like an earned one, so the progress flags are marked for
        // these ids as well.
        for (int id = 1; id <= kAchievementCount; ++id) AddAchievement(id);
        break;
    default:
        break;
    }
}

void Trophy::CheckStatistics()
{
    GameProgress& progress = *m_Sources.m_Progress;
    for (const StatisticRule& rule : kStatisticRules) {
        if (progress.StatisticValue(rule.m_Statistic) >= rule.m_Threshold) AddAchievement(rule.m_Id);
    }
}

void Trophy::CheckArcade()
{
    if (!IsQualifyingSceneMode()) return;
    const int side = FindHumanSide();
    // No side is played by the primary user's input, so there is no rank to judge.
    if (side < 0) return;
    const BattleProfile& profile = *m_Sources.m_Profile;
    if (!profile.m_PlayerState[side].team.HasFrontMember()) return;
    const int rank = profile.GetArcadeClearRank(side);
    // Each rank grants its own achievement; the higher value does not include the lower.
    if (rank == kArcadeRankAshes) AddAchievement(18);
    if (rank == kArcadeRankTrash) AddAchievement(19);
}

void Trophy::CheckOnlineRecord()
{
    const OnlineAccountData* data = m_Sources.m_Account->GetPlayRecord();
    // Without a play record nothing is collected, and the statistics check that follows in
    // RunChecks still runs.
    if (data == nullptr) return;
    const OnlinePlayRecord& record = data->m_PlayRecord;
    // The first operand is widened so that the sum is made in 64 bits. Play and ranked counts add
    // up: 30 and 25 make 55 games, enough for 36. The streak below comes from ranked play alone.
    const std::int64_t games = std::int64_t{record.m_PlayEndCount} + record.m_RankStartCount;
    const std::int64_t wins = std::int64_t{record.m_PlayWins} + record.m_RankWins;
    const std::int64_t streak = record.m_RankLongestStreak;
    for (const CountRule& rule : kOnlineGameRules) {
        if (games >= rule.m_Threshold) AddAchievement(rule.m_Id);
    }
    for (const CountRule& rule : kOnlineWinRules) {
        if (wins >= rule.m_Threshold) AddAchievement(rule.m_Id);
    }
    for (const CountRule& rule : kStreakRules) {
        if (streak >= rule.m_Threshold) AddAchievement(rule.m_Id);
    }
}

void Trophy::CheckTimeAttack()
{
    // The event itself earns this one, whatever the times are.
    AddAchievement(28);
    GameProgress& progress = *m_Sources.m_Progress;
    int timed = 0;
    for (int character = 0; character < GameProgress::kCharacterCount; ++character) {
        // Any recorded time counts, however slow; only the "no record" value is left out.
        timed += *progress.FindTimeAttackBest(character) != GameProgress::kNoTimeRecord ? 1 : 0;
    }
    if (timed >= kTimeAttackCharactersNeeded) AddAchievement(29);
}

void Trophy::CheckTrial()
{
    std::int32_t total = 0;
    std::int32_t complete = 0;
    // Both counters are filled by reference. The first rule needs one in the complete count, the
    // second 200 in the total.
    m_Sources.m_Progress->CountTrialClears(total, complete);
    if (complete >= 1) AddAchievement(32);
    if (total >= kTrialMissionsNeeded) AddAchievement(33);
}

void Trophy::CheckStoryChapters()
{
    GameProgress& progress = *m_Sources.m_Progress;
    for (int chapter = 0; chapter < GameProgress::kChapterCount; ++chapter) {
        const std::uint8_t state = *progress.FindChapterState(chapter);
        // States 1 and 2 are the two open ones.
        if (state != 1 && state != 2) return;
    }
    AddAchievement(2);
}

bool Trophy::IsQualifyingSceneMode() const
{
    const int mode = m_Sources.m_Indicator->GetSceneMode();
    return mode == kSceneModeArcade || mode == kSceneModeOnline || mode == kSceneModeOnlineArcade;
}

int Trophy::FindHumanSide() const
{
    const CoinIndicator& indicator = *m_Sources.m_Indicator;
    // The counted pointer keeps the input object alive while its address is compared below.
    const halde::HdRefCountablePtr<Input> primary = indicator.GetUserInput(indicator.GetPrimaryUserId());
    if (!primary) return -1;
    const BattleProfile& profile = *m_Sources.m_Profile;
    for (int side = 0; side < BattleProfile::kSideCount; ++side) {
        // Compares object identity, not contents. If both sides held the same input, the lower
        // side would be answered.
        if (profile.m_PlayerState[side].game_operation.m_Input.Get() == primary.Get()) return side;
    }
    return -1;
}

void Trophy::AddAchievement(int id)
{
    bool* invitation = m_Sources.m_Progress->FindInvitation(id);
    // The old flag must be tested before it is set below, or the new-invitation flag would never
    // rise. For id 5 the first call raises it and later calls do not; id 29 only marks its own
    // flag.
    if (RaisesNewInvitation(id) && invitation != nullptr && !*invitation) m_Sources.m_Progress->NewInvitation() = true;
    // Collected even when the flag was already set, so an achievement that did not reach the
    // service earlier is sent again.
    m_Collected.push_back(id);
    if (invitation != nullptr) *invitation = true;
}

void Trophy::OnAchievementStored(const client::UserAchievementStored_t& stored) const
{
    // Notices that carry another game's id are dropped. The app id is widened to compare with the
    // 64-bit game id.
    if (stored.m_nGameID != std::uint64_t{m_AppId}) return;
    halde::DebugLogPrintf("Steam Achievement completed! %s\n", stored.m_rgchAchievementName.c_str());
}

void Trophy::ResetForTesting() noexcept
{
    // Resets only the state of a call; the sources, the callback and the flags in the progress
    // data stay.
    m_FlgBusy = false;
    m_LastError = 0;
    m_Collected.clear();
    m_Kind = 0;
    m_Value = 0;
}

} // namespace application
