// online_peer's "toy" mode: a rollback session on the program's stack
// playing the lockstep test game at 60 frames a second, its side of the
// recorded input stream as the local input, connected as the lobby
// connection does it (peer identity, session value, accept as client 0 or
// connect as client 1, the session's Connect, Start once ready). Every
// confirmed frame's state hash goes to a file, one "frame hash" line each.

#include "OnlinePeer.h"
#include "OnlinePeerRollback.h"

#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskContext.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskSocketHolder.h"

#include "tarn_test/LockstepTestGame.h"
#include "tarn_test/RecordedWords.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace application;

namespace online_peer {
namespace {

// Frames past the match's own before the run gives up: ten minutes at full
// rate. The frames a slow peer makes this side wait count too (a sanitizer
// build beside other suites waited for most of a minute's frames); a session
// that stops making progress gives the match up itself much sooner.
constexpr int kExtraFrames = 60 * 60 * 10;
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

    MatchResult Run(const std::function<void()>& endOfFrame)
    {
        if (!m_Hashes.Open(m_Options.m_HashFile)) return MatchResult::Failed;
        m_Holder = ConnectSession(m_Options, *m_Session);
        if (!m_Holder) return MatchResult::Failed;
        FramePacer pacer;
        for (int frame = 0; frame < m_Options.m_Frames + kExtraFrames; ++frame) {
            std::int32_t sub = 0;
            const std::int32_t state = oskMatchPoll(&sub, 0);
            const std::optional<MatchResult> result = Step(state, sub);
            endOfFrame();
            if (result) return *result;
            pacer.Wait();
        }
        Say("error: no end within the frame bound");
        return MatchResult::Failed;
    }

private:
    enum class Phase { Ready, Match, Linger, Closing };

    std::optional<MatchResult> Step(std::int32_t state, std::int32_t sub)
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
            if (IsReadyToStart(state, sub) && m_Session->Start()) {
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
            TerminateSession(*m_Session, m_Holder);
            Say("closed");
            return MatchResult::Complete;
        }
        return std::nullopt;
    }

    std::optional<MatchResult> StepMatch(std::int32_t state)
    {
        if (state == OSK_MATCH_NSS_STOP) {
            m_Hashes.Write(*m_Session);
            Say("stopped confirmed=" + std::to_string(m_Session->GetLastConfirmedFrame()));
            SayRollbacks(*m_Session);
            m_Phase = Phase::Linger;
            return std::nullopt;
        }
        if (state != OSK_MATCH_NSS_MATCH) return std::nullopt;
        const std::int32_t frame = m_Session->GetFrameCount();
        const auto& words = m_Words[static_cast<std::size_t>(frame) % m_Words.size()];
        m_Session->Step(words[static_cast<std::size_t>(m_Options.m_Client)]);
        if (m_Session->IsSynchronized()) m_Game.Simulate(m_Session->GetSyncFrame(), m_Session->GetSyncInputs());
        m_Session->UpdateRoundTripTime();
        m_Hashes.Write(*m_Session);
        if (m_Options.m_Client == 0 && m_Session->GetLastConfirmedFrame() >= m_Options.m_Frames &&
            !m_Session->IsLocalStopRequested()) {
            m_Session->RequestStop();
        }
        return std::nullopt;
    }

    // The match ended: on a fault (this side's or the peer's) the run says
    // so and ends with the fault status; otherwise it failed.
    MatchResult Failure()
    {
        m_Hashes.Write(*m_Session);
        if (m_Session->IsEnding()) {
            SayFault(*m_Session);
            return MatchResult::Fault;
        }
        Say("error: " + m_Session->DescribeEnd() + " (the context failed with " +
            std::to_string(OskMatchImpl::GetMain().GetErrorCode()) + ")");
        return MatchResult::Failed;
    }

    const Options& m_Options;
    std::vector<tarn_test::recorded_words::Frame> m_Words;
    tarn_test::LockstepTestGame m_Game;
    std::unique_ptr<TitleGgpoMatch> m_Session;
    std::unique_ptr<OskSocketHolder> m_Holder;
    ConfirmedHashFile m_Hashes;
    Phase m_Phase = Phase::Ready;
    int m_LingerFrames = 0;
    int m_FaultLingerFrames = 0;
};

} // namespace

MatchResult RunToy(const Options& options, const std::function<void()>& endOfFrame)
{
    std::string error;
    std::optional<std::vector<tarn_test::recorded_words::Frame>> words =
        tarn_test::recorded_words::Read(options.m_WordsFile, error);
    if (!words || words->empty()) {
        Say("error: " + (error.empty() ? std::string("no words") : error));
        return MatchResult::Failed;
    }
    ToyRun run(options, std::move(*words));
    return run.Run(endOfFrame);
}

} // namespace online_peer
