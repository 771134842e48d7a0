#pragma once

#include <optional>

#include "app/replay/ReplayDownloadSource.h"

namespace application {

class OnlineRankingBrowseImpl;

// Where the program's replay store takes a downloaded replay from: the
// ranking browse's replay data, taken out of the browse (whose replay state
// and error become 0). Taking never waits on the game thread: a download
// still running is left to finish, and its replay appears in the browse at
// a later Update, for the next take.
class RankingReplaySource final : public ReplayDownloadSource {
public:
    // The source over the program's browse.
    static RankingReplaySource& GetInstance();

    explicit RankingReplaySource(OnlineRankingBrowseImpl& browse) : m_Browse(browse) {}

    std::optional<ReplayDownload> TakeDownload() override;

private:
    OnlineRankingBrowseImpl& m_Browse;
};

} // namespace application
