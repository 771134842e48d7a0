#pragma once

#include <vector>

#include "app/online/OnlineRankingBrowse.h"

namespace tarn_test {

// A scripted leaderboard browser: rows 0 and up are m_Rows (any other row
// is empty), and the detail and its state are what the test set. While it
// lives it stands in for the program's.
class FakeOnlineRankingBrowse final : public application::OnlineRankingBrowse {
public:
    application::RankingRow GetRow(int row) const override
    {
        if (row < 0 || row >= static_cast<int>(m_Rows.size())) return {};
        return m_Rows[static_cast<std::size_t>(row)];
    }
    int GetDetailState() const override { return m_DetailState; }
    const application::RankingReplayDetail& GetReplayDetail() const override { return m_Detail; }

    std::vector<application::RankingRow> m_Rows;
    int m_DetailState = 0;
    application::RankingReplayDetail m_Detail;

private:
    application::ScopedOnlineRankingBrowse m_Install{*this};
};

} // namespace tarn_test
