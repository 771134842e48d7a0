// Rows a broken or hostile service could send the ranking browse, written
// by hand on a scripted lobby link.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/online/services/OnlineRankingBrowseImpl.h"
#include "app/online/services/SteamLeaderboardDetails.h"
#include "middleware/client/Client.h"
#include "middleware/client/UserStatsLink.h"
#include "middleware/client/UserStatsRecords.h"

#include <gtest/gtest.h>

namespace application {
namespace {

namespace client = middleware::client;

// A lobby link whose statistics answers the test writes. Requests come from
// the browse's worker as well as the test's thread.
class ScriptedLink final : public client::LobbyLink {
public:
    void Attach(client::LobbyLinkEvents*) override {}
    void CreateLobby(std::uint64_t, std::int32_t, std::int32_t) override {}
    void JoinLobby(std::uint64_t, std::uint64_t) override {}
    void SearchLobbies(std::uint64_t, const client::lobby::LobbySearch&) override {}
    void RequestLobbyData(std::uint64_t, std::uint64_t) override {}
    void LeaveLobby(std::uint64_t) override {}
    void SetLobbyData(std::uint64_t, const std::string&, const std::string&) override {}
    void SetMemberData(std::uint64_t, const std::string&, const std::string&) override {}
    void SendChat(std::uint64_t, const std::vector<std::uint8_t>&) override {}
    void RegisterTicket(const std::vector<std::uint8_t>&, std::uint64_t) override {}
    void CancelTicket(const std::vector<std::uint8_t>&) override {}
    void CheckTicket(const std::vector<std::uint8_t>&, std::uint64_t) override {}
    // The pointer stays null until the client attaches its events, and Answer calls through it
    // unchecked, so a test may answer only after SetLobbyLink has led to this call.
    void AttachUserStats(client::UserStatsLinkEvents* events) override { m_Events = events; }
    void RequestUserStats(std::uint64_t call, client::UserStatsRequest request) override
    {
        // Shares its mutex with TakeRequests, since one thread may append while another empties
        // the list.
        std::lock_guard lock(m_Mutex);
        m_Requests.emplace_back(call, std::move(request));
    }
    std::optional<std::int64_t> GetRoundTripMs() const override { return 0; }
    std::optional<std::uint32_t> GetServerRealTime() const override { return 0; }
    // The link's time stands at 0 for the whole test, so the waits below measure their bounds on
    // steady_clock instead.
    std::int64_t NowMs() const override { return 0; }

    // Takes the requests made so far.
    std::vector<std::pair<std::uint64_t, client::UserStatsRequest>> TakeRequests()
    {
        std::lock_guard lock(m_Mutex);
        // The exchange leaves an empty list behind, so a request is handed out once and a caller
        // that ignores one has lost it.
        return std::exchange(m_Requests, {});
    }
    // Runs the client's event handler on the calling thread, and without m_Mutex, so a handler
    // that makes a new request can take the lock itself.
    void Answer(std::uint64_t call, client::UserStatsAnswer answer) { m_Events->OnUserStatsAnswer(call, answer); }

private:
    client::UserStatsLinkEvents* m_Events = nullptr;
    std::mutex m_Mutex;
    std::vector<std::pair<std::uint64_t, client::UserStatsRequest>> m_Requests;
};

// A board's handle is this base plus its index, so index 2 gets 7002 and a request's handle tells
// which board was meant.
constexpr std::uint64_t kHandleBase = 7000;

class OnlineRankingBrowseBadInputTest : public ::testing::Test {
protected:
    OnlineRankingBrowseBadInputTest()
    {
        // The raw pointer is taken before the move, because the client owns the link from then on;
        // m_Link is valid only as long as m_Client keeps it.
        auto owned = std::make_unique<ScriptedLink>();
        m_Link = owned.get();
        m_Client.SetLobbyLink(std::move(owned));
        m_Client.User().SetLoggedOn(true);
        // The first finds go out; each board is found under its index.
        m_Boards.Update();
        for (const auto& [call, request] : m_Link->TakeRequests()) {
            // std::get throws on another request kind, so this relies on nothing but board finds
            // having been sent at this point.
            const auto& find = std::get<client::BoardFindRequest>(request);
            for (int index = 0; index < SteamLeaderboardDetails::kBoardCount; ++index) {
                if (find.m_Name != SteamLeaderboardDetails::kBoardNames[static_cast<std::size_t>(index)]) continue;
                m_Link->Answer(call, client::BoardFindAnswer{true, kHandleBase + static_cast<std::uint64_t>(index),
                                                             find.m_Name});
            }
        }
        // Lets the client act on the finds answered above, so that the boards have their handles
        // before a test body selects one.
        m_Client.RunCallbacks();
    }

    // Waits for the worker's download request; empty after a generous bound.
    std::optional<std::pair<std::uint64_t, client::EntriesRequest>> WaitForDownload()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // Taking the batch empties the link's list: requests of other kinds are dropped here,
            // and so is whatever follows the first entries request in the same batch. The request
            // is returned as a copy because the batch dies with the loop.
            for (const auto& [call, request] : m_Link->TakeRequests()) {
                if (const auto* entries = std::get_if<client::EntriesRequest>(&request)) {
                    return std::pair{call, *entries};
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }
    // Pumps the client and then the browse until no read is current; false means that the read was
    // still there after 60 seconds. The callbacks go first, so that an answer delivered in a round
    // can be picked up by the Update of that round.
    bool Settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_Browse.HasCurrentRead()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            m_Client.RunCallbacks();
            m_Browse.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    client::Client m_Client;
    ScriptedLink* m_Link = nullptr;
    // The boards and the browse are built on m_Client, so they are declared after it; members are
    // destroyed in reverse, which ends the browse first and the client last.
    SteamLeaderboardDetails m_Boards{m_Client, nullptr};
    OnlineRankingBrowseImpl m_Browse{m_Client, m_Boards};
};

// Gives a row whose account rises and whose score falls with the rank: rank 3 is account 103 with
// score 997.
client::LeaderboardRow MakeRow(std::int32_t rank)
{
    return client::LeaderboardRow{client::MakeUserId(static_cast<std::uint32_t>(100 + rank)), rank, 1000 - rank,
                                  {5, 0, 1}, client::kUgcHandleInvalid, "row"};
}

// Ranks run from first to first + count - 1, so MakeRows(0, 3) gives 0, 1 and 2, the first of them
// below the lowest valid rank.
std::vector<client::LeaderboardRow> MakeRows(std::int32_t first, std::int32_t count)
{
    std::vector<client::LeaderboardRow> rows;
    for (std::int32_t rank = first; rank < first + count; ++rank) rows.push_back(MakeRow(rank));
    return rows;
}

TEST_F(OnlineRankingBrowseBadInputTest, RowsBreakingTheRequestEndTheReadWithError5)
{
    struct Case {
        const char* m_Name;
        std::vector<client::LeaderboardRow> m_Rows;
        std::int32_t m_Error;
    };
    // The swap leaves the ranks 1, 3, 2.
    std::vector<client::LeaderboardRow> unordered = MakeRows(1, 3);
    std::swap(unordered[1], unordered[2]);
    // The ranks become 1, 2, 2 while the three users stay different, so the repeated rank is the
    // sole fault.
    std::vector<client::LeaderboardRow> doubled = MakeRows(1, 3);
    doubled[2].m_Rank = 2;
    // The ranks become 1, 2, 40. Rank 40 lies past the asked end of 31 and is still accepted: the
    // row count, the lowest rank and the strict rise are what these cases hold the answer to.
    std::vector<client::LeaderboardRow> gaps = MakeRows(1, 3);
    gaps[2].m_Rank = 40;
    const std::vector<Case> cases = {
        {"31 ascending rows", MakeRows(1, 31), 0},
        {"ascending ranks with gaps", gaps, 0},
        {"no rows", {}, 0},
        {"32 rows for 31 asked", MakeRows(1, 32), OnlineRankingBrowse::kErrorIo},
        {"a rank below 1", MakeRows(0, 3), OnlineRankingBrowse::kErrorIo},
        {"ranks out of order", unordered, OnlineRankingBrowse::kErrorIo},
        {"a rank twice", doubled, OnlineRankingBrowse::kErrorIo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // The cases all select the same board, and WaitForDownload needs a new request each time,
        // so what the previous case left must go first.
        m_Browse.Release();
        m_Browse.SelectViewTable(SteamLeaderboardDetails::kBoardPlayerRank);
        const auto download = WaitForDownload();
        ASSERT_TRUE(download);
        EXPECT_EQ(download->second.m_Board, kHandleBase);
        EXPECT_EQ(download->second.m_Start, 1);
        EXPECT_EQ(download->second.m_End, 31);
        // The total of 1000 is sent apart from the rows and is expected back unchanged, even when
        // the answer holds no rows.
        m_Link->Answer(download->first, client::EntriesAnswer{client::kResultOk, kHandleBase, c.m_Rows, 1000});
        ASSERT_TRUE(Settle());
        EXPECT_EQ(m_Browse.GetLastError(), c.m_Error);
        const RankingView* view = m_Browse.GetSelectedView();
        // A refused answer leaves no selected view, so the checks below, which read through the
        // pointer, are skipped.
        if (c.m_Error != 0) {
            EXPECT_EQ(view, nullptr);
            continue;
        }
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetRowCount(), static_cast<std::int32_t>(c.m_Rows.size()));
        EXPECT_EQ(view->m_Total, 1000);
    }
}

// The limit counts bytes, but a character is never split. With 127 letters and a two-byte
// character, byte 128 would be half of it, so the cut falls back to 127; with 126 letters the
// character ends exactly at 128 and only the "b" goes.
TEST(RankingRowTest, NamesAreCutTo128BytesAtACharacterBoundary)
{
    const std::string twoByte = "\xC3\xA9";
    const struct {
        std::string m_Name;
        std::string m_Cut;
    } cases[] = {
        {"", ""},
        {std::string(128, 'a'), std::string(128, 'a')},
        {std::string(129, 'a'), std::string(128, 'a')},
        {std::string(127, 'a') + twoByte, std::string(127, 'a')},
        {std::string(126, 'a') + twoByte + "b", std::string(126, 'a') + twoByte},
    };
    for (const auto& c : cases) EXPECT_EQ(CutRankingName(c.m_Name), c.m_Cut) << c.m_Name.size();
}

} // namespace
} // namespace application
