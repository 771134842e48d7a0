#pragma once

#include <cstdint>

#include "app/core/RendererHook.h"
#include "app/online/services/OnlineRankingLocalGameScoreUploader.h"

namespace application {

class OwnerSetting;
class SteamLeaderboardDetails;
class SteamScoreUploader;

// Posts a time-attack score twice through the score uploader: to the
// general time-attack board, then to the character's own board (the general
// board again for a character outside 0..37). Both carry the owner's online
// icon as value and second detail, the character as first detail, kind 1.
// It sits at the end of the frame (hook list 5) with nothing to do there;
// its last error is always 0. Game thread.
class OnlineRankingLocalGameScoreUploaderImpl final : public OnlineRankingLocalGameScoreUploader,
                                                      public RendererHook {
public:
    static OnlineRankingLocalGameScoreUploaderImpl& GetInstance();

    // Joins the end-of-frame list of `renderer` when one is given.
    OnlineRankingLocalGameScoreUploaderImpl(SteamScoreUploader& uploader, SteamLeaderboardDetails& leaderboards,
                                            const OwnerSetting& owner, Renderer* renderer);

    bool IsBusy() const override;
    std::int32_t GetLastError() const override { return m_LastError; }
    void Upload(std::int32_t score, std::int32_t character) override;

    void OnRendererEvent(int /*code*/) override {}

private:
    SteamScoreUploader& m_Uploader;
    SteamLeaderboardDetails& m_Leaderboards;
    const OwnerSetting& m_Owner;
    std::int32_t m_LastError = 0;
};

} // namespace application
