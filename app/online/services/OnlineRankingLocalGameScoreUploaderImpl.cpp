/*
 * Answers which uploader the scripts get and turns one time-attack score into requests to the
 * Steam score uploader. GetInstance prefers the file-wide override pointer, which the scoped class
 * swaps in and out, over the program's own object. Upload looks up board handles and passes them
 * on with the score; IsBusy asks the same Steam uploader, so no progress is tracked here.
 */
#include "app/online/services/OnlineRankingLocalGameScoreUploaderImpl.h"

#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamScoreUploader.h"
#include "app/save/OwnerSetting.h"

namespace application {

namespace {

OnlineRankingLocalGameScoreUploader* g_ScoreUploaderOverride = nullptr;

} // namespace

OnlineRankingLocalGameScoreUploader& OnlineRankingLocalGameScoreUploader::GetInstance()
{
    if (g_ScoreUploaderOverride != nullptr) return *g_ScoreUploaderOverride;
    return OnlineRankingLocalGameScoreUploaderImpl::GetInstance();
}

ScopedOnlineRankingLocalGameScoreUploader::ScopedOnlineRankingLocalGameScoreUploader(
    OnlineRankingLocalGameScoreUploader& uploader)
    : m_Previous(g_ScoreUploaderOverride)
{
    // Only the address is kept, so the uploader must outlive this scope. Nested scopes must end in
    // reverse order, or m_Previous puts back a pointer that is no longer current.
    g_ScoreUploaderOverride = &uploader;
}

ScopedOnlineRankingLocalGameScoreUploader::~ScopedOnlineRankingLocalGameScoreUploader()
{
    g_ScoreUploaderOverride = m_Previous;
}

OnlineRankingLocalGameScoreUploaderImpl& OnlineRankingLocalGameScoreUploaderImpl::GetInstance()
{
    static OnlineRankingLocalGameScoreUploaderImpl instance(SteamScoreUploader::GetInstance(),
                                                            SteamLeaderboardDetails::GetInstance(),
                                                            OwnerSetting::GetInstance(), &Renderer::GetInstance());
    return instance;
}

OnlineRankingLocalGameScoreUploaderImpl::OnlineRankingLocalGameScoreUploaderImpl(
    SteamScoreUploader& uploader, SteamLeaderboardDetails& leaderboards, const OwnerSetting& owner,
    Renderer* renderer)
    : m_Uploader(uploader), m_Leaderboards(leaderboards), m_Owner(owner)
{
    // With a null renderer the object joins no hook list, and uploading still works because it
    // doesn't depend on the hook.
    if (renderer != nullptr) JoinRendererList(*renderer, Renderer::kHookEndOfFrame);
}

bool OnlineRankingLocalGameScoreUploaderImpl::IsBusy() const { return m_Uploader.IsBusy(); }

void OnlineRankingLocalGameScoreUploaderImpl::Upload(std::int32_t score, std::int32_t character)
{
    const auto icon = static_cast<std::int32_t>(m_Owner.GetOnlineIcon());
    const SteamScoreUploader::CallerDetails details = {character, icon, 0};
    // The range check keeps the sum below inside the per-character boards: character 5 gives
    // kBoardTimeAttackAvatar + 5, while -1 or kCharacterCount falls back to the general board. The
    // details keep the character number as passed, even then.
    const bool known = character >= 0 && character < SteamLeaderboardDetails::kCharacterCount;
    const int characterBoard = known ? SteamLeaderboardDetails::kBoardTimeAttackAvatar + character
                                     : SteamLeaderboardDetails::kBoardTimeAttackGeneral;
    m_Uploader.UploadScore(m_Leaderboards.GetHandle(SteamLeaderboardDetails::kBoardTimeAttackGeneral), score, icon,
                           details, SteamScoreUploader::kKindTimeAttack, nullptr);
    m_Uploader.UploadScore(m_Leaderboards.GetHandle(characterBoard), score, icon, details,
                           SteamScoreUploader::kKindTimeAttack, nullptr);
}

} // namespace application
