#pragma once

#include "app/online/rollback/TitleGgpoMatch.h"
#include "app/online/transport/OskMatchImpl.h"
#include "app/online/transport/OskPoll.h"

#include "../transport/MatchStackPair.h"
#include "tarn_test/LockstepTestGame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace application::test {

// One side of a rollback match in a test: its test game and its session on
// its stack of a MatchStackPair. The game re-simulates with the inputs the
// session has published.
struct RollbackSide {
    explicit RollbackSide(MatchStack& stack)
        : m_Game([this](std::int32_t) { return m_Session->GetSyncInputs(); }),
          m_Session(std::make_unique<TitleGgpoMatch>(stack.Stack(), 0, m_Game))
    {
    }

    tarn_test::LockstepTestGame m_Game;
    std::unique_ptr<TitleGgpoMatch> m_Session;
    std::int32_t m_SimulatedFrame = -1; // the last frame simulated outside a rollback
};

// Two rollback sessions on the in-process hub with the manual clock, each
// playing its test game. A frame is 16 or 17 ms of the clock (60 a
// second); each side polls its stack, steps its session with its word for
// the frame and simulates the synchronised frame, as the sync input node
// does in the program.
class RollbackSessionPair {
public:
    // The word side `side` plays at `frame` of its session.
    using WordSource = std::function<std::uint32_t(int side, std::int32_t frame)>;

    explicit RollbackSessionPair(std::int64_t oneWayDelayMs = 8)
        : m_Pair(oneWayDelayMs), m_Sides{std::make_unique<RollbackSide>(m_Pair[0]),
                                         std::make_unique<RollbackSide>(m_Pair[1])}
    {
    }
    ~RollbackSessionPair()
    {
        m_Sides[0].reset();
        m_Sides[1].reset();
    }

    MatchStackPair& Stacks() { return m_Pair; }
    TitleGgpoMatch& Session(std::size_t side) { return *m_Sides.at(side)->m_Session; }
    tarn_test::LockstepTestGame& Game(std::size_t side) { return m_Sides.at(side)->m_Game; }
    void SetWords(WordSource words) { m_Words = std::move(words); }
    // Side `side` stops stepping (its game thread pauses) while false; its
    // network thread still polls the stack.
    void SetRunning(std::size_t side, bool running) { m_Running.at(side) = running; }

    // Sockets opened and both sessions connected; both ready after a ping
    // round measured the round trip.
    bool ConnectAndMeasure()
    {
        for (std::size_t side = 0; side < 2; ++side) {
            OskSocket* socket = m_Pair[side].OpenSocket(MatchStackPair::kSessionValue);
            Session(side).Connect(socket, side == 0);
        }
        return m_Pair.StepUntilBothMeasured();
    }

    bool StartBoth() { return Session(0).Start() && Session(1).Start(); }

    // Connected, measured, started and both in the match.
    bool BeginMatch()
    {
        return ConnectAndMeasure() && StartBoth() && RunUntil([this] {
                   return m_Pair[0].MainState() == OSK_MATCH_NSS_MATCH &&
                          m_Pair[1].MainState() == OSK_MATCH_NSS_MATCH;
               }, 600);
    }

    // One frame of both sides.
    void Frame()
    {
        for (std::size_t side = 0; side < 2; ++side) {
            if (m_Running[side]) {
                StepSide(side);
            } else {
                oskPoll(m_Pair[side].Stack());
            }
        }
        m_Pair.Clock().AdvanceMs(m_FrameIndex % 3 == 2 ? 16 : 17);
        ++m_FrameIndex;
    }

    void RunFrames(int frames)
    {
        for (int i = 0; i < frames; ++i) Frame();
    }

    // Runs frames until the condition holds; false after `maxFrames`.
    bool RunUntil(const std::function<bool()>& condition, int maxFrames)
    {
        for (int i = 0; i < maxFrames; ++i) {
            if (condition()) return true;
            Frame();
        }
        return condition();
    }

    void StepSide(std::size_t side)
    {
        MatchStack& stack = m_Pair[side];
        oskPoll(stack.Stack());
        oskMatchPoll(stack.Stack(), nullptr, 0);
        RollbackSide& state = *m_Sides[side];
        TitleGgpoMatch& session = *state.m_Session;
        const std::uint32_t word = m_Words ? m_Words(static_cast<int>(side), session.GetFrameCount()) : 0;
        session.Step(word);
        if (session.IsSynchronized()) {
            state.m_Game.Simulate(session.GetSyncFrame(), session.GetSyncInputs());
            state.m_SimulatedFrame = session.GetSyncFrame();
        }
        session.UpdateRoundTripTime();
    }

private:
    MatchStackPair m_Pair;
    std::array<std::unique_ptr<RollbackSide>, 2> m_Sides;
    std::array<bool, 2> m_Running{true, true};
    WordSource m_Words;
    std::int64_t m_FrameIndex = 0;
};

// A word stream that changes every `period` frames, different per side.
inline std::uint32_t VaryingWord(int side, std::int32_t frame, std::int32_t period = 7)
{
    const auto step = static_cast<std::uint32_t>(frame / period);
    return ((step * 2654435761u) >> 7 ^ static_cast<std::uint32_t>(side) * 0x9E37u) & 0xFFFFu;
}

} // namespace application::test
