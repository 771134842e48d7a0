// The `Online` functions of the ranking screens: the selected view of the
// ranking browse, its window and friend filter, the rows shown and the
// downloads of a row's detail and replay. Positions count from 0.

#include "app/online/services/OnlineRankingBrowse.h"
#include "app/online/services/RankingRow.h"
#include "app/online/services/RankingView.h"
#include "app/script/LuaArguments.h"
#include "app/script/LuaResults.h"
#include "app/scriptlib/OnlineLibraryConventions.h"
#include "app/scriptlib/OnlineLibraryFunctions.h"

namespace application::online_library_detail {

namespace {

OnlineRankingBrowse& Browse() { return OnlineRankingBrowse::GetInstance(); }

// What the status answers: no view selected, a request pending, a view
// whose rows are there.
constexpr std::int32_t kStatusNoView = 0;
constexpr std::int32_t kStatusPending = 1;
constexpr std::int32_t kStatusReady = 2;

// A download of a row's detail or replay still on its way.
constexpr std::int32_t kDownloading = 1;

std::int32_t Status(const OnlineRankingBrowse& browse)
{
    if (browse.GetSelectedView() == nullptr) return kStatusNoView;
    return browse.GetPendingKind() != OnlineRankingBrowse::kPendingNone ? kStatusPending : kStatusReady;
}

RankingRow ArgumentRow(LuaStack& stack) { return Browse().GetRow(LuaArguments::LenientInteger(stack, 1)); }

} // namespace

int RankingStatus(LuaStack& stack) { return PushInteger(stack, Status(Browse())); }

int RankingIsBusy(LuaStack& stack) { return PushBoolean(stack, Status(Browse()) == kStatusPending); }

int RankingLastError(LuaStack& stack) { return PushInteger(stack, Browse().GetLastError()); }

int RankingReleaseView(LuaStack&)
{
    Browse().Release();
    return 0;
}

// Board 42 (one past the last view) releases the browse; a board outside
// 0..42 has no view and changes nothing.
int RankingSelectViewTable(LuaStack& stack)
{
    Browse().SelectViewTable(LuaArguments::LenientInteger(stack, 1));
    return 0;
}

int RankingScrollSize(LuaStack& stack)
{
    const RankingView* view = Browse().GetSelectedView();
    return PushInteger(stack, view != nullptr ? view->m_ScrollSize : -1);
}

int RankingToggleFriendFilter(LuaStack& stack) { return PushBoolean(stack, Browse().ToggleFriendFilter()); }

int RankingIsFriendFilter(LuaStack& stack) { return PushBoolean(stack, Browse().IsFriendFilter()); }

int RankingSetViewPosition(LuaStack& stack)
{
    return PushInteger(stack, Browse().SetViewPosition(LuaArguments::LenientInteger(stack, 1)));
}

int RankingSetViewToMyRecord(LuaStack&)
{
    OnlineRankingBrowse& browse = Browse();
    if (browse.GetSelectedView() != nullptr) browse.PlaceOnMyRecord();
    return 0;
}

// The local player's list position while the window shows it.
int RankingCheckMyRecord(LuaStack& stack)
{
    const RankingView* view = Browse().GetSelectedView();
    if (view == nullptr || view->m_MyIndex < 0) return PushInteger(stack, -1);
    const std::int64_t position = std::int64_t{view->m_First} + view->m_MyIndex;
    const bool shown = position >= view->m_WindowStart && position < view->m_WindowEnd;
    return PushInteger(stack, shown ? position : -1);
}

int RankingViewPosition(LuaStack& stack) { return PushInteger(stack, Browse().GetViewPosition()); }

int RankingViewRange(LuaStack& stack)
{
    const RankingView* view = Browse().GetSelectedView();
    if (view == nullptr) return PushInteger(stack, 0);
    return PushInteger(stack, std::int64_t{view->m_WindowEnd} - view->m_WindowStart);
}

int RankingRowRank(LuaStack& stack) { return PushInteger(stack, ArgumentRow(stack).m_Rank); }

int RankingRowReplayFlg(LuaStack& stack)
{
    return PushBoolean(stack, (ArgumentRow(stack).m_Flags & RankingRow::kFlagReplay) != 0);
}

int GetRankingPlayerName(LuaStack& stack) { return PushText(stack, ArgumentRow(stack).m_PlayerName); }

int RankingDetailDownloadStart(LuaStack& stack)
{
    Browse().BeginDetailDownload(LuaArguments::LenientInteger(stack, 1));
    return 0;
}

int RankingDetailDownloadState(LuaStack& stack) { return PushInteger(stack, Browse().GetDetailState()); }

int RankingIsReadyDetailDownload(LuaStack& stack)
{
    return PushBoolean(stack, Browse().GetDetailState() != kDownloading);
}

int RankingDetailDownloadError(LuaStack& stack) { return PushInteger(stack, Browse().GetDetailError()); }

int RankingReplayDownloadStart(LuaStack& stack)
{
    Browse().BeginReplayDownload(LuaArguments::LenientInteger(stack, 1));
    return 0;
}

int RankingReplayDownloadState(LuaStack& stack) { return PushInteger(stack, Browse().GetReplayState()); }

int RankingIsReadyReplayDownload(LuaStack& stack)
{
    return PushBoolean(stack, Browse().GetReplayState() != kDownloading);
}

int RankingReplayDownloadError(LuaStack& stack) { return PushInteger(stack, Browse().GetReplayError()); }

// This platform shows no player cards from the ranking.
int OnlineRankingRowShowGamerCardUI(LuaStack&) { return 0; }

} // namespace application::online_library_detail
