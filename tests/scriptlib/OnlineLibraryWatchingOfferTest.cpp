// The watching offer of the scripts' Online table on the program's match
// layer, in a player-match lobby of an in-process hub: an offer to a member
// that cannot be watched (no number, a number outside 1 to 9, the own
// member, a free slot) is refused at once, its answer is "none" on the same
// frame, and it takes no watch-game slot; an offer to a member of the lobby
// starts and waits for the answer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TarnTestSupport.h"
#include "app/online/match/OnlineMatchingImpl.h"
#include "app/onlinebase/OnlineMatching.h"
#include "app/scriptlib/MainLuaLibraries.h"
#include "middleware/client/ClientCallbacks.h"
#include "tarn_test/HubFixtureRoom.h"
#include "tarn_test/ManualOnlineClock.h"

namespace application {
namespace {

// The answers AckOnline_LobbyMember_WatchingOffer gives.
constexpr const char* kAnswerNone = "-1";
constexpr const char* kAnswerWaiting = "0";

class OnlineLibraryWatchingOfferTest : public ::testing::Test, protected tarn_test::MainStateFixture {
protected:
    OnlineLibraryWatchingOfferTest()
    {
        for (const MainLuaLibrary& library : GetMainLuaLibraries()) {
            if (std::string(library.m_Name) == "Online") library.m_Register(Main(), *m_Host);
        }
        m_Room.EnterLayer();
    }

    static tarn_test::HubFixtureRoom::Options ThreeMembers()
    {
        tarn_test::HubFixtureRoom::Options options;
        options.m_MemberCount = 3;
        // The layer is member 2; members 1 and 3 can be watched.
        options.m_LocalIndex = 1;
        return options;
    }

    // The watch-game slots that hold a member.
    int TakenSlots()
    {
        middleware::client::ClientCallbacks::ScopedLock lock(m_Room.LocalClient().Callbacks());
        int taken = 0;
        for (const auto& slot : m_Room.Layer().WatchForTesting().m_Slots) {
            if (slot.m_MemberNo != 0) ++taken;
        }
        return taken;
    }

    tarn_test::ManualOnlineClock m_Clock;
    tarn_test::HubFixtureRoom m_Room{ThreeMembers()};
    ScopedOnlineMatching m_Install{m_Room.Layer()};
};

TEST_F(OnlineLibraryWatchingOfferTest, AnOfferToAMemberThatCannotBeWatchedIsAnsweredNoneAtOnce)
{
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"no argument (member 0)", "Online.ReqOnline_LobbyMember_WatchingOffer()"},
        {"nil", "Online.ReqOnline_LobbyMember_WatchingOffer(nil)"},
        {"not a number", "Online.ReqOnline_LobbyMember_WatchingOffer('x')"},
        {"a table", "Online.ReqOnline_LobbyMember_WatchingOffer({})"},
        {"below 1", "Online.ReqOnline_LobbyMember_WatchingOffer(-1)"},
        {"above 9", "Online.ReqOnline_LobbyMember_WatchingOffer(10)"},
        {"the own member", "Online.ReqOnline_LobbyMember_WatchingOffer(2)"},
        {"a free slot", "Online.ReqOnline_LobbyMember_WatchingOffer(4)"},
        {"the last slot, free", "Online.ReqOnline_LobbyMember_WatchingOffer(9)"},
    };
    for (const auto& [name, call] : refused) {
        SCOPED_TRACE(name);
        // A watch of member 3 is waiting for its answer first, so that the
        // refusal's answer is seen to replace it.
        ASSERT_EQ(RunLua("return Online.ReqOnline_LobbyMember_WatchingOffer(3)"), "true");
        ASSERT_EQ(RunLua("return Online.AckOnline_LobbyMember_WatchingOffer()"), kAnswerWaiting);
        ASSERT_EQ(TakenSlots(), 1);

        EXPECT_EQ(RunLua(std::string("return ") + call), "false");
        EXPECT_EQ(RunLua("return Online.AckOnline_LobbyMember_WatchingOffer()"), kAnswerNone);
        EXPECT_LE(TakenSlots(), 1) << "a refused offer takes no slot";
    }
}

TEST_F(OnlineLibraryWatchingOfferTest, OffersAgainAndAgainHoldOneSlot)
{
    for (int offer = 0; offer < 9; ++offer) {
        // Members 1 and 3 by turns, none of the watches ended.
        const std::string member = offer % 2 == 0 ? "1" : "3";
        EXPECT_EQ(RunLua("return Online.ReqOnline_LobbyMember_WatchingOffer(" + member + ")"), "true") << offer;
        EXPECT_EQ(RunLua("return Online.AckOnline_LobbyMember_WatchingOffer()"), kAnswerWaiting) << offer;
        EXPECT_EQ(TakenSlots(), 1) << offer;
    }
}

} // namespace
} // namespace application
