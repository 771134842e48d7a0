// online_peer's "toy" mode: a rollback session on the program's stack
// playing the lockstep test game at 60 frames a second, its side of the
// recorded input stream as the local input, connected as the lobby
// connection does it (peer identity, session value, accept as client 0 or
// connect as client 1, the session's Connect, Start once ready). Every
// confirmed frame's state hash goes to a file, one "frame hash" line each.

#include "OnlinePeer.h"

#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocket.h"
#include "app/online/transport/OskSocketHolder.h"

#include "middleware/client/ClientIdentity.h"

#include "tarn_test/LockstepTestGame.h"
#include "tarn_test/RecordedWords.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace application;

namespace online_peer {
namespace {

constexpr int kSocketTimeOutMs = 10000;
// Frames past the match's own before the run gives up.
constexpr int kExtraFrames = 60 * 60;
// Frames the run keeps polling after the stop, so that the peer's last
// agreements and acknowledgements pass before the close.
constexpr int kLingerFrames = 60;
// After a fault: three seconds, several of the transport's resend intervals.
constexpr int kFaultLingerFrames = 180;

class ToyRun {
public:
    ToyRun(const Options& options, std::vector<tarn_test::recorded_words::Frame> words)
        : m_Options(options), m_Words(std::move(words)),
          m_Game([this](std::int32_t) { return m_Session->GetSyncInputs(); }),
          m_Session(std::make_unique<TitleGgpoMatch>(OskContext::GetInstance(), 0, m_Game))
    {
        m_Game.SetDivergeFrame(options.m_DivergeFrame);
        m_Session->SetDelayInputMode(options.m_FixedDelay >= 0, options.m_FixedDelay >= 0 ? options.m_FixedDelay : 8);
    }

    ToyResult Run(const std::function<void()>& endOfFrame)
    {
        m_Hashes.open(m_Options.m_HashFile, std::ios::trunc);
        if (!m_Hashes || !Open()) return ToyResult::Failed;
        FramePacer pacer;
        for (int frame = 0; frame < m_Options.m_Frames + kExtraFrames; ++frame) {
            std::int32_t sub = 0;
            const std::int32_t state = oskMatchPoll(&sub, 0);
            const std::optional<ToyResult> result = Step(state, sub);
            endOfFrame();
            if (result) return *result;
            pacer.Wait();
        }
        Say("error: no end within the frame bound");
        return ToyResult::Failed;
    }

private:
    enum class Phase { Ready, Match, Linger, Closing };

    bool Open()
    {
        m_Holder = OskSocketHolder::Create();
        if (!m_Holder) {
            Say("error: no socket");
            return false;
        }
        OskSocket* socket = m_Holder->GetSocket();
        const std::uint64_t peer = middleware::client::MakeUserId(m_Options.m_PeerAccount);
        socket->WritePeerIdentity(middleware::client::NetworkingIdentity::FromSteamId(peer));
        OskMatchImpl::GetMain().SetSessionValue(m_Options.m_SessionValue);
        bool socketUp = false;
        if (m_Options.m_Client == 0) {
            socketUp = oskSockAccept(socket);
            socket->WriteConnectTimeoutMs(kSocketTimeOutMs);
        } else {
            socketUp = oskSockConnect(socket, kSocketTimeOutMs);
        }
        if (!socketUp) {
            Say("error: the socket could not be opened");
            return false;
        }
        m_Session->Connect(*m_Holder, m_Options.m_Client == 0);
        if (m_Session->GetMainState() == OSK_MATCH_NSS_ERROR) {
            Say("error: the session could not be connected");
            return false;
        }
        return true;
    }

    std::optional<ToyResult> Step(std::int32_t state, std::int32_t sub)
    {
        if (state == OSK_MATCH_NSS_ERROR) {
            // A match that ended on a fault handed its report to the client's
            // reliable delivery; the program stays a while so that a lost
            // datagram of it is sent again before the client goes away.
            if (m_Session->IsEnding() && ++m_FaultLingerFrames < kFaultLingerFrames) return std::nullopt;
            return Failure();
        }
        switch (m_Phase) {
        case Phase::Ready:
            if (state == OSK_MATCH_NSS_READY && sub == OSK_MATCH_NSC_NONE &&
                OskMatchImpl::GetMain().GetLastRoundTripMs() != 0 && m_Session->Start()) {
                Say("start delay=" + std::to_string(m_Session->GetDisplayedDelay()));
                m_Phase = Phase::Match;
            }
            return std::nullopt;
        case Phase::Match:
            return StepMatch(state);
        case Phase::Linger:
            if (++m_LingerFrames >= kLingerFrames) {
                m_Session->OskClose();
                m_Phase = Phase::Closing;
            }
            return std::nullopt;
        case Phase::Closing:
            if (state != OSK_MATCH_NSS_CLOSE) return std::nullopt;
            m_Session->Term();
            oskSockClose(m_Holder->GetSocket());
            oskSockTerm(m_Holder->GetSocket());
            m_Holder.reset();
            Say("closed");
            return ToyResult::Complete;
        }
        return std::nullopt;
    }

    std::optional<ToyResult> StepMatch(std::int32_t state)
    {
        if (state == OSK_MATCH_NSS_STOP) {
            WriteConfirmedHashes();
            Say("stopped confirmed=" + std::to_string(m_Session->GetLastConfirmedFrame()));
            Say("rollbacks " + std::to_string(m_Session->GetRollbackCount()) + " deepest " +
                std::to_string(m_Session->GetDeepestRollback()));
            m_Phase = Phase::Linger;
            return std::nullopt;
        }
        if (state != OSK_MATCH_NSS_MATCH) return std::nullopt;
        const std::int32_t frame = m_Session->GetFrameCount();
        const auto& words = m_Words[static_cast<std::size_t>(frame) % m_Words.size()];
        m_Session->Step(words[static_cast<std::size_t>(m_Options.m_Client)]);
        if (m_Session->IsSynchronized()) m_Game.Simulate(m_Session->GetSyncFrame(), m_Session->GetSyncInputs());
        m_Session->UpdateRoundTripTime();
        WriteConfirmedHashes();
        if (m_Options.m_Client == 0 && m_Session->GetLastConfirmedFrame() >= m_Options.m_Frames &&
            !m_Session->IsLocalStopRequested()) {
            m_Session->RequestStop();
        }
        return std::nullopt;
    }

    // The match ended: on a fault (this side's or the peer's) the run says
    // so and ends with the fault status; otherwise it failed.
    ToyResult Failure()
    {
        WriteConfirmedHashes();
        if (m_Session->IsEnding()) {
            Say("fault word=" + std::to_string(m_Session->GetFaultWord()) +
                " frame=" + std::to_string(m_Session->GetFaultFrame()) +
                " mismatch=" + std::to_string(m_Session->GetMismatchFrame()));
            return ToyResult::Fault;
        }
        Say("error: the context failed with " + std::to_string(OskMatchImpl::GetMain().GetErrorCode()));
        return ToyResult::Failed;
    }

    void WriteConfirmedHashes()
    {
        const std::int32_t confirmed = m_Session->GetLastConfirmedFrame();
        for (; m_NextHashFrame <= confirmed; ++m_NextHashFrame) {
            const std::uint32_t hash = m_Session->GetStateHashes().FindLocal(m_NextHashFrame);
            char line[32];
            std::snprintf(line, sizeof(line), "%d %08x\n", m_NextHashFrame, hash);
            m_Hashes << line;
        }
        m_Hashes.flush();
    }

    const Options& m_Options;
    std::vector<tarn_test::recorded_words::Frame> m_Words;
    tarn_test::LockstepTestGame m_Game;
    std::unique_ptr<TitleGgpoMatch> m_Session;
    std::unique_ptr<OskSocketHolder> m_Holder;
    std::ofstream m_Hashes;
    Phase m_Phase = Phase::Ready;
    int m_LingerFrames = 0;
    int m_FaultLingerFrames = 0;
    std::int32_t m_NextHashFrame = 0;
};

} // namespace

ToyResult RunToy(const Options& options, const std::function<void()>& endOfFrame)
{
    std::string error;
    std::optional<std::vector<tarn_test::recorded_words::Frame>> words =
        tarn_test::recorded_words::Read(options.m_WordsFile, error);
    if (!words || words->empty()) {
        Say("error: " + (error.empty() ? std::string("no words") : error));
        return ToyResult::Failed;
    }
    ToyRun run(options, std::move(*words));
    return run.Run(endOfFrame);
}

} // namespace online_peer
