#pragma once

#include <memory>
#include <vector>

#include "app/online/services/OnlineRankingBrowse.h"

namespace tarn_test {

// A scripted ranking browse: ShowRows selects a view whose window shows the
// given rows from row 0 (any other row is empty); the detail and its state
// are what the test set. Reads, downloads and the script operations start
// nothing. While it lives it stands in for the program's.
class FakeOnlineRankingBrowse final : public application::OnlineRankingBrowse {
public:
    std::int32_t ReadRange(int, std::int32_t, std::int32_t) override { return 0; }
    std::int32_t ReadAroundUser(int, std::int32_t) override { return 0; }
    std::int32_t ReadFriends(int) override { return 0; }
    void CancelRead() override {}
    std::int32_t StartDetailDownload(int) override { return 0; }
    void CancelDetailDownload() override {}
    std::int32_t StartReplayDownload(int) override { return 0; }
    void CancelReplayDownload() override {}
    void Update() override {}
    void SelectViewTable(int) override {}
    std::int32_t SetViewPosition(std::int32_t) override { return GetViewPosition(); }
    bool ToggleFriendFilter() override { return m_FlgFriendFilter; }
    void PlaceOnMyRecord() override {}
    void Release() override {}
    void BeginReplayDownload(int) override {}
    void BeginDetailDownload(int) override {}

    void ShowRows(std::vector<application::RankingRow> rows)
    {
        application::RankingView& view = m_Views[0];
        view.m_Rows = std::move(rows);
        view.m_First = 0;
        view.m_WindowStart = 0;
        view.m_WindowEnd = view.GetRowCount();
        m_SelectedView = 0;
    }
    application::RankingReplayDetail& Detail()
    {
        if (!m_DetailData) m_DetailData = std::make_unique<application::RankingReplayDetail>();
        return *m_DetailData;
    }
    void SetDetailState(int state) { m_DetailState = state; }

private:
    application::ScopedOnlineRankingBrowse m_Install{*this};
};

} // namespace tarn_test
