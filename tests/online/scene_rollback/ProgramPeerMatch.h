#pragma once

// The one-process online match of the rollback tests and the benchmark: the
// program's rollback session (on the program's stack and client) with the
// bundled demo battle on the headless harness, against a second stack on an
// in-process hub whose session plays a test game that keeps no state (its
// hashes are 0, so nothing is compared) and sends side 1's recorded words.
// The program's side plays side 0's recorded words through a scripted
// device that is the coin indicator's primary user. The match is the
// fixture main script's (tests/online/data/online_match_main.lua) in the
// two-peer room, started by the room's driver rule. Both word streams
// follow wall frames from the start; a wall frame is 16 or 17 ms of the
// hub's manual clock, which is the online clock.
//
// The program's stack and session are the program's singletons: a process
// runs one such match (tests run it in a child process).

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Renderer.h"
#include "app/input/InputRoot.h"
#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskPoll.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketHolder.h"
#include "app/save/CoinIndicator.h"
#include "middleware/client/Client.h"
#include "middleware/client/ClientHub.h"
#include "middleware/client/ClientIdentity.h"
#include "tarn_test/DemoMatchRecording.h"
#include "tarn_test/FakeDeviceUsers.h"
#include "tarn_test/FakeInputNode.h"
#include "tarn_test/HeadlessHarness.h"
#include "tarn_test/ManualOnlineClock.h"
#include "tarn_test/RecordedWords.h"
#include "tarn_test/TwoPeerRoom.h"

#include "../transport/MatchStackPair.h"

namespace application::test {

// The text of a file (the fixture script); empty when it cannot be read.
inline std::string ReadTextFile(const char* path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The peer's game: nothing to keep, so every saved frame is one byte with
// hash 0, which is never compared.
class WordsOnlyGame final : public RollbackGame {
public:
    std::string ChooseName() override { return "words_only_game"; }
    bool SaveFrame(std::int32_t, SavedFrame& saved) override
    {
        saved = {static_cast<std::uint8_t*>(std::malloc(1)), 1, 0};
        return saved.m_Block != nullptr;
    }
    bool LoadFrame(std::int32_t, const std::uint8_t*, std::int32_t) override { return true; }
    void FreeFrame(std::uint8_t* block) override { std::free(block); }
    void AdvanceFrame(std::int32_t) override {}
};

// One frame as the program's session confirmed it: both words, the hash of
// the state saved at that frame count (0: nothing saved), and the confirmed
// frame the battle saw when it first simulated the frame.
struct ConfirmedFrame {
    std::int32_t m_Frame = -1;
    std::array<std::uint32_t, 2> m_Words{};
    std::uint32_t m_Hash = 0;
    std::int32_t m_ConfirmedSeen = -1;
};

// What a process needs of the network once: the hub, its clock (the online
// clock) and the program's client and stack on it. Kept for the process's
// life, since the program's client and session are singletons that outlive
// any test object.
class ProgramNetwork {
public:
    static constexpr std::uint32_t kProgramAccount = 1; // MatchStack's account of client 0
    static constexpr std::uint32_t kPeerAccount = 2;

    static ProgramNetwork& Get()
    {
        static ProgramNetwork* network = new ProgramNetwork;
        return *network;
    }

    middleware::client::ClientHub& Hub() { return m_Hub; }
    tarn_test::ManualOnlineClock& Clock() { return m_Clock; }
    OskContext& Stack() { return OskContext::GetInstance(); }

    // The program's socket towards the peer, accepted (the program is
    // client 0), with the session value of MatchStackPair.
    OskSocket* OpenSocket()
    {
        m_Holder = OskSocketHolder::Create(Stack(), &m_Interface);
        if (!m_Holder) return nullptr;
        OskSocket* socket = m_Holder->GetSocket();
        socket->WritePeerIdentity(
            middleware::client::NetworkingIdentity::FromSteamId(middleware::client::MakeUserId(kPeerAccount)));
        if (!oskSockAccept(Stack(), socket)) return nullptr;
        OskMatchImpl::GetMain(Stack()).SetSessionValue(MatchStackPair::kSessionValue);
        return socket;
    }

private:
    ProgramNetwork() : m_Clock(&m_Hub)
    {
        m_Clock.AdvanceMs(100000); // the online clock's zero means "no time"
        const std::uint64_t id = middleware::client::MakeUserId(kProgramAccount);
        middleware::client::Client& client = middleware::client::Client::GetInstance();
        client.SetTransport(m_Hub.CreateTransport(id, "Ann"));
        client.Init();
        m_Hub.SetLoggedOn(id, true);
        OskContext& stack = Stack();
        stack.SetMemoryCallbacks({&CountingMemory::Allocate, &CountingMemory::Reallocate, &CountingMemory::Free});
        stack.SetLayerState(OskContext::kLayerStateRunning);
        oskIfInit(stack, &m_Interface, kOskIfKindOnlineDevice);
        oskIfStart(stack, &m_Interface);
        oskPoll(stack);
    }

    middleware::client::ClientHub m_Hub;
    tarn_test::ManualOnlineClock m_Clock;
    OskInterface m_Interface;
    std::unique_ptr<OskSocketHolder> m_Holder;
};

class ProgramPeerMatch {
public:
    static constexpr std::uint32_t kBattleSeed = 0x7A4E5EED;

    struct Options {
        std::int64_t m_OneWayMs = 133;
        std::int32_t m_Delay = 1; // fixed input delay of both sessions
        // The program's side: its session (the program's when null) and the
        // room over it (a TwoPeerRoom when empty); a benchmark brings its
        // own to time them.
        TitleGgpoMatch* m_Session = nullptr;
        std::function<std::unique_ptr<tarn_test::TwoPeerRoom>(TitleGgpoMatch&)> m_MakeRoom;
    };

    ProgramPeerMatch(const char* dataFolder, std::vector<tarn_test::recorded_words::Frame> words, Options options)
        : m_Network(ProgramNetwork::Get()), m_Words(std::move(words)), m_Options(std::move(options)),
          m_Session(m_Options.m_Session ? *m_Options.m_Session : TitleGgpoMatch::GetInstance()),
          m_Harness(dataFolder), m_PeerStack(m_Network.Hub(), 1), m_PeerSession(m_PeerStack.Stack(), 0, m_PeerGame)
    {
        const auto program = middleware::client::MakeUserId(ProgramNetwork::kProgramAccount);
        const auto peer = middleware::client::MakeUserId(ProgramNetwork::kPeerAccount);
        m_Network.Hub().SetLinkConditions(program, peer, {.m_DelayMs = m_Options.m_OneWayMs});
        m_Network.Hub().SetLinkConditions(peer, program, {.m_DelayMs = m_Options.m_OneWayMs});
    }
    ~ProgramPeerMatch() { m_Room.reset(); }
    ProgramPeerMatch(const ProgramPeerMatch&) = delete;
    ProgramPeerMatch& operator=(const ProgramPeerMatch&) = delete;

    TitleGgpoMatch& Session() { return m_Session; }
    TitleGgpoMatch& PeerSession() { return m_PeerSession; }
    tarn_test::HeadlessHarness& Harness() { return m_Harness; }
    tarn_test::TwoPeerRoom& Room() { return *m_Room; }

    // Both sessions connected and measured, the game booted to its title
    // with the fixture's match asked for, the room waiting for the battle.
    // False with the reason in `error`.
    bool Begin(const std::string& fixture, std::string& error)
    {
        for (TitleGgpoMatch* session : {&Session(), &m_PeerSession}) {
            session->SetDelayInputMode(true, m_Options.m_Delay);
        }
        OskSocket* socket = m_Network.OpenSocket();
        if (socket == nullptr) return Fail(error, "the program's socket did not open");
        Session().Connect(socket, true);
        m_PeerSession.Connect(m_PeerStack.OpenSocket(MatchStackPair::kSessionValue), false);
        if (!StepNetworkUntil([this] { return IsMeasured(m_Network.Stack()) && IsMeasured(m_PeerStack.Stack()); })) {
            return Fail(error, "the sessions did not become ready");
        }

        m_Harness.BootScriptHostWithin(0);
        for (int i = 0; i < 400 && !BootedToTitle(); ++i) Frame();
        if (!BootedToTitle()) return Fail(error, "the game did not show its title");
        // The session's catch-up passes run the frame loop's (the host's).
        Renderer::GetInstance().SetMainUpdater(halde::HdRefCountablePtr<FrameUpdater>(&m_Harness.GetHost()));
        tarn_test::MakeFakeDevicesTheUsers(*m_Device);
        CoinIndicator::GetInstance().SetPrimaryUser(0);
        m_Room = m_Options.m_MakeRoom ? m_Options.m_MakeRoom(m_Session)
                                      : std::make_unique<tarn_test::TwoPeerRoom>(kBattleSeed, m_Session,
                                                                                 InputRoot::GetInstance());
        m_Room->StartWithBattle();
        if (!tarn_test::HeadlessHarness::RunInGame(fixture.c_str()) ||
            !tarn_test::HeadlessHarness::RunInGame("online_match_start()")) {
            return Fail(error, "the fixture did not run");
        }
        return true;
    }

    // One wall frame of both sides: the program's network step, its frame
    // with side 0's word, the peer's step with side 1's, then the clock.
    void Frame()
    {
        oskPoll(m_Network.Stack());
        // Until the room's node steps the session, the frame polls its context.
        if (!m_Room) oskMatchPoll(m_Network.Stack(), nullptr, 0);
        const std::array<std::uint32_t, 2> words = WallWords();
        m_Device->SetButtons(0, words[0]);
        m_Device->Update();
        m_Harness.StepFrame();
        if (m_Room && m_Room->IsStartCalled()) {
            if (!m_FlgPeerStarted) m_FlgPeerStarted = m_PeerSession.Start();
            ++m_WallFrame;
        }
        StepPeer(words[1]);
        m_Network.Clock().AdvanceMs(m_ClockFrame++ % 3 == 2 ? 16 : 17);
        Collect();
    }

    // Runs wall frames until the condition holds; false after `maxFrames`.
    bool RunUntil(const std::function<bool()>& condition, int maxFrames)
    {
        for (int i = 0; i < maxFrames && !condition(); ++i) Frame();
        return condition();
    }

    // The frames the program's session confirmed so far, from frame 0.
    const std::vector<ConfirmedFrame>& GetConfirmed() const { return m_Confirmed; }
    std::int32_t GetWallFrame() const { return m_WallFrame; }

private:
    static bool Fail(std::string& error, const char* text)
    {
        error = text;
        return false;
    }
    static bool IsMeasured(OskContext& stack)
    {
        OskMatchImpl& main = OskMatchImpl::GetMain(stack);
        return main.GetMainState() == OSK_MATCH_NSS_READY && main.GetSubState() == OSK_MATCH_NSC_NONE &&
               main.GetLastRoundTripMs() != 0;
    }
    bool BootedToTitle() const
    {
        return m_Harness.IsGameScriptRunning() && tarn_test::HeadlessHarness::AskGame("TARN.IsSceneMode('title')");
    }

    // Both stacks polled, millisecond by millisecond, before the game runs.
    bool StepNetworkUntil(const std::function<bool()>& condition)
    {
        for (int ms = 0; ms < 30000 && !condition(); ++ms) {
            oskPoll(m_Network.Stack());
            oskMatchPoll(m_Network.Stack(), nullptr, 0);
            m_PeerStack.Step();
            m_Network.Clock().AdvanceMs(1);
        }
        return condition();
    }

    // The recorded words of this wall frame since the start (0 before it
    // and past the recording).
    std::array<std::uint32_t, 2> WallWords() const
    {
        if (!m_Room || !m_Room->IsStartCalled()) return {};
        const auto frame = static_cast<std::size_t>(m_WallFrame);
        return frame < m_Words.size() ? m_Words[frame] : std::array<std::uint32_t, 2>{};
    }

    // The peer's frame as the program's match layer runs its own: poll,
    // step in the match, the round trip.
    void StepPeer(std::uint32_t word)
    {
        oskPoll(m_PeerStack.Stack());
        oskMatchPoll(m_PeerStack.Stack(), nullptr, 0);
        m_PeerSession.Step(word);
        m_PeerSession.UpdateRoundTripTime();
    }

    // What the frame showed: the confirmed frame the battle saw in its first
    // simulation of the frame, and every frame confirmed since.
    void Collect()
    {
        TitleGgpoMatch& session = Session();
        if (session.IsSynchronized()) m_ConfirmedSeen.emplace(session.GetSyncFrame(), session.GetLastConfirmedFrame());
        const std::int32_t confirmed = session.GetLastConfirmedFrame();
        for (auto frame = static_cast<std::int32_t>(m_Confirmed.size()); frame <= confirmed; ++frame) {
            ConfirmedFrame entry;
            entry.m_Frame = frame;
            unsigned int words[2] = {0, 0};
            session.GetSync().GetConfirmedInputs(words, static_cast<std::int32_t>(sizeof words), frame);
            entry.m_Words = {words[0], words[1]};
            entry.m_Hash = session.GetStateHashes().FindLocal(frame);
            const auto seen = m_ConfirmedSeen.find(frame);
            entry.m_ConfirmedSeen = seen != m_ConfirmedSeen.end() ? seen->second : -1;
            m_Confirmed.push_back(entry);
        }
    }

    ProgramNetwork& m_Network;
    std::vector<tarn_test::recorded_words::Frame> m_Words;
    Options m_Options;
    TitleGgpoMatch& m_Session;
    tarn_test::HeadlessHarness m_Harness;
    halde::HdRefCountablePtr<tarn_test::FakeInputNode> m_Device = halde::MakeRefCounted<tarn_test::FakeInputNode>(2);
    MatchStack m_PeerStack;
    WordsOnlyGame m_PeerGame;
    TitleGgpoMatch m_PeerSession;
    std::unique_ptr<tarn_test::TwoPeerRoom> m_Room;
    bool m_FlgPeerStarted = false;
    std::int32_t m_WallFrame = 0;
    std::int64_t m_ClockFrame = 0;
    std::map<std::int32_t, std::int32_t> m_ConfirmedSeen;
    std::vector<ConfirmedFrame> m_Confirmed;
};

} // namespace application::test
