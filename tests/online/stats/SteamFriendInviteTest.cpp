/*
 * Checks which lobby invitations SteamFriendInvite accepts, depending on the lobby's matching
 * type, on the state of the player's own room and on whether an invitation is already set. Two
 * clients share one hub: the friend makes lobbies and the player is invited to them. An accepted
 * invitation is posted to the player's callbacks, looked up while pumping, and becomes the invited
 * lobby only when the frame hook runs. A lobby from the command line is invited at once instead
 * and looked up afterwards, which can still drop it and show a notice.
 */
#include "app/online/services/SteamFriendInvite.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/onlinebase/OnlineMatching.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientCallResult.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/FriendsRecords.h"
#include "middleware/client/MatchmakingRecords.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/ScopedTarnHome.h"

namespace application {
namespace {

namespace client = middleware::client;

constexpr std::int32_t kPublicLobby = 2;

// The room state a case puts the match layer in.
struct Room {
    // The order matters, since the cases fill this in by position: {true, 2, true, true} is a busy
    // room of two members, in game and ranked.
    bool m_FlgBusy = false;
    int m_MemberCount = 0;
    bool m_FlgInGame = false;
    bool m_FlgRanked = false;
};

// Answers the questions about the room from plain values, so that a case can put the match layer
// into a state without playing a match.
class RoomState final : public OnlineMatching {
public:
    bool IsBusy() const override { return m_Room.m_FlgBusy; }
    int GetRoomMemberCount() const override { return m_Room.m_MemberCount; }
    bool IsInGame() const override { return m_Room.m_FlgInGame; }
    bool IsRankMatchRoom() const override { return m_Room.m_FlgRanked; }

    Room m_Room;
};

// The invited player and a friend who makes lobbies, on one hub.
class SteamFriendInviteTest : public ::testing::Test {
protected:
    SteamFriendInviteTest()
    {
        m_Player = MakeClient(kPlayerId, "player");
        m_Friend = MakeClient(kFriendId, "friend");
        // Keeps the address of m_Room, which is declared before it and so outlives it. Tests
        // change the room's values in place and don't replace the object.
        m_Invite = std::make_unique<SteamFriendInvite>(*m_Player, &m_Room);
        Pump();
    }
    ~SteamFriendInviteTest() override { m_Invite.reset(); }

    std::unique_ptr<client::Client> MakeClient(std::uint64_t id, const std::string& name)
    {
        auto made = std::make_unique<client::Client>(m_Hub.CreateTransport(id, name));
        made->SetLobbyLink(m_Hub.CreateLobbyLink(id));
        m_Hub.SetLoggedOn(id, true);
        return made;
    }

    // Runs both clients in turn, since what one of them does at the service can matter to the
    // other.
    void Pump()
    {
        for (int round = 0; round < 6; ++round) {
            m_Player->RunCallbacks();
            m_Friend->RunCallbacks();
        }
    }

    // A lobby of `owner` with this matching type.
    std::uint64_t CreateLobby(client::Client& owner, const char* matchingType)
    {
        client::ClientCallResult<client::LobbyCreated_t> result(owner.Callbacks());
        std::optional<client::LobbyCreated_t> created;
        result.Set(owner.Matchmaking().CreateLobby(kPublicLobby, 2),
                   [&](const client::LobbyCreated_t& record, bool) { created = record; });
        Pump();
        // 0 when no lobby was made, which a caller can tell by IsValidLobbyId.
        const std::uint64_t lobby = created ? created->m_ulSteamIDLobby : 0;
        owner.Matchmaking().SetLobbyData(lobby, "matching_type", matchingType);
        // Gets the matching type to the service before anyone asks for it; the decision about an
        // invitation depends on it.
        Pump();
        return lobby;
    }

    // The player accepts an invitation to `lobby`; the handlers run and the
    // frame ends.
    void Accept(std::uint64_t lobby)
    {
        // Stands for the player's click on an invitation. Only the callback record is posted, so
        // the lobby still has to be looked up at the service.
        m_Player->Callbacks().Post(client::GameLobbyJoinRequested_t{lobby, kFriendId});
        Pump();
        m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);
    }

    static constexpr std::uint64_t kPlayerId = client::MakeUserId(501);
    static constexpr std::uint64_t kFriendId = client::MakeUserId(502);

    tarn_test::ScopedTarnHome m_Home;
    client::ClientHub m_Hub;
    std::unique_ptr<client::Client> m_Player;
    std::unique_ptr<client::Client> m_Friend;
    RoomState m_Room;
    std::unique_ptr<SteamFriendInvite> m_Invite;
};

TEST_F(SteamFriendInviteTest, AnInvitationBecomesTheInvitedLobbyOnlyWhereItMay)
{
    struct Case {
        const char* m_Name;
        const char* m_MatchingType;
        Room m_Room;
        bool m_FlgValidId;
        bool m_FlgExpectInvited;
    };
    const Room idle;
    // A running game blocks an invitation when the room has members. It doesn't block when the
    // ranked room is busy, or when the member count is 0.
    const Room playing{false, 2, true, false};
    const Room rankedBusy{true, 2, true, true};
    const Room rankedIdle{false, 2, true, true};
    const Room aloneInGame{false, 0, true, false};
    const Case cases[] = {
        {"player room", "1", idle, true, true},
        {"ranked room", "0", idle, true, false},
        {"not a lobby id", "1", idle, false, false},
        {"game running", "1", playing, true, false},
        {"game running in a busy ranked room", "1", rankedBusy, true, true},
        {"game running in an idle ranked room", "1", rankedIdle, true, false},
        {"in game without a room", "1", aloneInGame, true, true},
    };
    for (const Case& c : cases) {
        // A case that ended with an invited lobby would make the next one fail, since a further
        // invitation is ignored while one is set.
        m_Invite->ClearInvitation();
        m_Room.m_Room = c.m_Room;
        const std::uint64_t lobby = CreateLobby(*m_Friend, c.m_MatchingType);
        ASSERT_TRUE(client::IsValidLobbyId(lobby)) << c.m_Name;
        // The bare account number lacks the parts that mark an id as a lobby, so it stands for an
        // id of the wrong kind.
        const std::uint64_t invitation = c.m_FlgValidId ? lobby : client::GetIdAccountNumber(lobby);
        m_Player->Callbacks().Post(client::GameLobbyJoinRequested_t{invitation, kFriendId});
        Pump();
        // Found on the pumping thread, handed over at the end of the frame.
        EXPECT_EQ(m_Invite->GetInvitedLobbyId(), 0u) << c.m_Name;
        m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);
        EXPECT_EQ(m_Invite->GetInvitedLobbyId(), c.m_FlgExpectInvited ? lobby : 0u) << c.m_Name;
        // Being invited is not yet a request to join, whatever the outcome of the case.
        EXPECT_FALSE(m_Invite->IsJoinRequested()) << c.m_Name;
    }
}

TEST_F(SteamFriendInviteTest, ASecondInvitationWhileOneIsSetIsIgnored)
{
    // Both lobbies are of the type that is let through, so the second can be ignored only because
    // the first is still set.
    const std::uint64_t first = CreateLobby(*m_Friend, "1");
    const std::uint64_t second = CreateLobby(*m_Friend, "1");
    Accept(first);
    ASSERT_EQ(m_Invite->GetInvitedLobbyId(), first);
    Accept(second);
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), first);

    // Once the lobby code took it, the next invitation counts.
    m_Invite->ClearInvitation();
    Accept(second);
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), second);
}

TEST_F(SteamFriendInviteTest, AnInvitationToALobbyThePlayerIsInIsIgnored)
{
    // The player is in this lobby from having made it. Its type would be let through, so
    // membership is the only reason for the refusal.
    const std::uint64_t lobby = CreateLobby(*m_Player, "1");
    Accept(lobby);
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), 0u);
    EXPECT_FALSE(m_Invite->IsJoinRequested());
}

TEST_F(SteamFriendInviteTest, DataOfAnotherLobbyAreNotTheInvitationsAnswer)
{
    const std::uint64_t invited = CreateLobby(*m_Friend, "1");
    // Also of type 1, so that its data would let the invitation through if they were taken for the
    // answer.
    const std::uint64_t other = CreateLobby(*m_Friend, "1");
    m_Player->Callbacks().Post(client::GameLobbyJoinRequested_t{invited, kFriendId});
    // The update of another lobby comes first.
    m_Player->Callbacks().Post(client::LobbyDataUpdate_t{other, other, 1});
    // The invitation, the foreign update and the real answer are all handled in this one call,
    // before any frame ends.
    Pump();
    m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), invited);
}

TEST_F(SteamFriendInviteTest, TheCommandLineLobbyIsInvitedAtOnce)
{
    // Type 0 would turn down a posted invitation, but a lobby from the command line is taken
    // whatever its type.
    const std::uint64_t lobby = CreateLobby(*m_Friend, "0");
    m_Invite->ConnectFromCommandLine(lobby);
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), lobby);
    EXPECT_TRUE(m_Invite->IsConnectRequested());
    Pump();
    // The answer to the lookup has arrived by now, and it must not take the lobby away again.
    m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), lobby);
}

// A lobby the service does not have: one line, the invitation dropped (a
// later invitation counts again) and the notice for five seconds of frames.
TEST_F(SteamFriendInviteTest, TheCommandLineLobbyThatDoesNotExistIsSaidToBeNotFound)
{
    tarn_test::CapturingLog log;
    // Has the form of a lobby id, so it isn't refused for its kind, but no lobby was made under
    // it.
    const std::uint64_t missing = client::MakeLobbyId(4242);
    m_Invite->ConnectFromCommandLine(missing);
    Pump();
    EXPECT_EQ(m_Invite->GetNoticeText(), "") << "handed over at the end of the frame";
    m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);

    const std::string line = "> SteamFriendInvite: lobby " + std::to_string(missing) + " was not found\n";
    // Compares the whole log, so that a repeated or additional line fails the test as well.
    EXPECT_EQ(log.GetLines(), std::vector<std::string>{line});
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), 0u);
    EXPECT_FALSE(m_Invite->IsConnectRequested());
    const std::string notice = "LOBBY NOT FOUND: " + std::to_string(missing);
    // The frame end above showed the notice for the first frame, and this loop covers the rest.
    // With a count of 3 it would run for frames 1 and 2, and the frame end after it would clear
    // the text.
    for (int frame = 1; frame < SteamFriendInvite::kNoticeFrames; ++frame) {
        m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);
        ASSERT_EQ(m_Invite->GetNoticeText(), notice) << frame;
    }
    m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);
    EXPECT_EQ(m_Invite->GetNoticeText(), "");

    const std::uint64_t lobby = CreateLobby(*m_Friend, "1");
    Accept(lobby);
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), lobby);
    // Still the one line from before: the later invitation to an existing lobby logs nothing.
    EXPECT_EQ(log.GetLines().size(), 1u) << log.GetText();
}

// Asked before the sign-in the service never saw the question: its empty
// answer says nothing, and the lobby is asked for again once signed in.
TEST_F(SteamFriendInviteTest, TheCommandLineLobbyIsAskedForAgainOnceSignedIn)
{
    tarn_test::CapturingLog log;
    m_Hub.SetLoggedOn(kPlayerId, false);
    // Lets the player's client see the sign-off, which the check below relies on.
    Pump();
    ASSERT_FALSE(m_Player->User().BLoggedOn());
    const std::uint64_t missing = client::MakeLobbyId(4243);
    m_Invite->ConnectFromCommandLine(missing);
    // Several frames, to show that the unanswered lobby is neither reported nor dropped however
    // often a frame ends while signed off.
    for (int frame = 0; frame < 3; ++frame) {
        Pump();
        m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);
    }
    EXPECT_FALSE(log.Contains("SteamFriendInvite")) << log.GetText();
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), missing);

    m_Hub.SetLoggedOn(kPlayerId, true);
    // Brings only the sign-in. The question itself goes out with the next frame end, so its answer
    // needs another round of pumping and one more frame end to take effect.
    Pump();
    ASSERT_TRUE(m_Player->User().BLoggedOn());
    m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook); // asks again
    Pump();
    m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);
    EXPECT_TRUE(log.Contains("lobby " + std::to_string(missing) + " was not found")) << log.GetText();
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), 0u);
    EXPECT_EQ(m_Invite->GetNoticeText(), "LOBBY NOT FOUND: " + std::to_string(missing));
}

// A lobby that exists says nothing and stays invited.
TEST_F(SteamFriendInviteTest, TheCommandLineLobbyThatExistsSaysNothing)
{
    tarn_test::CapturingLog log;
    const std::uint64_t lobby = CreateLobby(*m_Friend, "1");
    m_Invite->ConnectFromCommandLine(lobby);
    Pump();
    // The frame in which a missing lobby would be reported, so the checks after it would catch a
    // wrong notice.
    m_Invite->OnRendererEvent(SteamFriendInvite::kApplyHook);
    EXPECT_EQ(m_Invite->GetInvitedLobbyId(), lobby);
    EXPECT_EQ(m_Invite->GetNoticeText(), "");
    EXPECT_FALSE(log.Contains("SteamFriendInvite")) << log.GetText();
}

} // namespace
} // namespace application
