#pragma once

#include "app/online/rollback/RollbackGame.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace tarn_test {

// A deterministic game for rollback sessions: its whole state is one 64-bit
// word into which every simulated frame mixes the frame number and both
// players' input words, so two sides end equal only when they simulated the
// same inputs in the same order. It saves every frame (the block holds the
// state and the count of simulated frames; the hash is the state folded to
// 32 bits, never 0). A test can make it change its state whenever it
// simulates a given frame, as a desynchronised game would, or fail its loads.
// It keeps each saved frame's state for a desync report until the session
// releases it; a report's "fighter 0" part is that state's hash, its other
// parts fixed, so a divergence shows in fighter 0 alone.
class LockstepTestGame final : public application::RollbackGame {
public:
    using Words = std::array<std::uint32_t, 2>;
    // The inputs published for a frame: what the game simulates during a
    // rollback.
    using InputSource = std::function<Words(std::int32_t frame)>;

    static constexpr std::uint64_t kInitialState = 0x243F6A8885A308D3ULL;
    static constexpr std::int32_t kBlockLength = 12; // u64 state, i32 simulated frames

    explicit LockstepTestGame(InputSource inputs = {}) : m_Inputs(std::move(inputs)) {}
    ~LockstepTestGame() override = default;
    LockstepTestGame(const LockstepTestGame&) = delete;
    LockstepTestGame& operator=(const LockstepTestGame&) = delete;

    void SetInputSource(InputSource inputs) { m_Inputs = std::move(inputs); }
    // Every simulation of `frame` (-1: none) also flips bits of the state.
    void SetDivergeFrame(std::int32_t frame) noexcept { m_DivergeFrame = frame; }
    void SetFailLoads(bool fail) noexcept { m_FlgFailLoads = fail; }
    // Whether reports find the frames kept (a game that keeps no state
    // answers none).
    void SetReportsKept(bool kept) noexcept { m_FlgReportsKept = kept; }

    // Simulates one frame with both players' words.
    void Simulate(std::int32_t frame, const Words& words)
    {
        std::uint64_t mixed = m_State ^ (static_cast<std::uint64_t>(words[1]) << 32 | words[0]);
        mixed ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(frame)) * 0x9E3779B97F4A7C15ULL;
        m_State = Scramble(mixed);
        if (frame == m_DivergeFrame) {
            // Halves that differ, so that the folded hash changes too.
            m_State ^= 0xD1B54A32D192ED03ULL;
        }
        ++m_SimulatedFrames;
        ++m_SimulateCount;
    }

    std::string ChooseName() override { return "lockstep_test_game"; }

    bool SaveFrame(std::int32_t frameCount, SavedFrame& saved) override
    {
        auto* block = static_cast<std::uint8_t*>(std::malloc(kBlockLength));
        if (block == nullptr) {
            return false;
        }
        std::memcpy(block, &m_State, sizeof(m_State));
        std::memcpy(block + sizeof(m_State), &m_SimulatedFrames, sizeof(m_SimulatedFrames));
        saved = SavedFrame{block, kBlockLength, HashState(m_State)};
        m_Kept[frameCount] = m_State;
        ++m_SaveCount;
        ++m_LiveBlocks;
        return true;
    }

    bool LoadFrame(std::int32_t, const std::uint8_t* block, std::int32_t length) override
    {
        ++m_LoadCount;
        if (m_FlgFailLoads || block == nullptr || length != kBlockLength) {
            return false;
        }
        std::memcpy(&m_State, block, sizeof(m_State));
        std::memcpy(&m_SimulatedFrames, block + sizeof(m_State), sizeof(m_SimulatedFrames));
        return true;
    }

    void FreeFrame(std::uint8_t* block) override
    {
        if (block != nullptr) {
            std::free(block);
            --m_LiveBlocks;
        }
    }

    void AdvanceFrame(std::int32_t frameCount) override
    {
        ++m_AdvanceCount;
        Simulate(frameCount, m_Inputs ? m_Inputs(frameCount) : Words{});
    }

    bool ReportFrame(std::int32_t frameCount, std::int32_t, FrameReport& report) override
    {
        m_ReportedFrame = frameCount;
        const auto found = m_Kept.find(frameCount);
        if (!m_FlgReportsKept || found == m_Kept.end()) return false;
        report.m_Round = kReportRound;
        report.m_Clock = kReportClock;
        report.m_PartHashes = {HashState(found->second), 1, 2, 3, 4, 5};
        return true;
    }

    void ReleaseReportFrames(std::int32_t frameCount) override
    {
        m_Kept.erase(m_Kept.begin(), m_Kept.lower_bound(frameCount));
    }

    static constexpr std::int32_t kReportRound = 2;
    static constexpr std::int32_t kReportClock = 57;
    // The frame the last report asked for (-1 none).
    std::int32_t GetReportedFrame() const noexcept { return m_ReportedFrame; }
    // Frames whose state is kept for a report.
    std::size_t GetKeptFrames() const noexcept { return m_Kept.size(); }

    // The hash a saved state carries.
    static std::uint32_t HashState(std::uint64_t state) noexcept
    {
        const auto hash = static_cast<std::uint32_t>(state ^ (state >> 32));
        return hash == 0 ? 1 : hash;
    }

    std::uint64_t GetState() const noexcept { return m_State; }
    std::uint32_t GetHash() const noexcept { return HashState(m_State); }
    std::int32_t GetSimulatedFrames() const noexcept { return m_SimulatedFrames; }
    int GetSimulateCount() const noexcept { return m_SimulateCount; }
    int GetSaveCount() const noexcept { return m_SaveCount; }
    int GetLoadCount() const noexcept { return m_LoadCount; }
    int GetAdvanceCount() const noexcept { return m_AdvanceCount; }
    // Blocks saved and not yet freed.
    int GetLiveBlocks() const noexcept { return m_LiveBlocks; }

private:
    // A fixed 64-bit bijection: every input bit reaches the whole state.
    static std::uint64_t Scramble(std::uint64_t value) noexcept
    {
        value ^= value >> 30;
        value *= 0xBF58476D1CE4E5B9ULL;
        value ^= value >> 27;
        value *= 0x94D049BB133111EBULL;
        value ^= value >> 31;
        return value;
    }

    InputSource m_Inputs;
    std::uint64_t m_State = kInitialState;
    std::int32_t m_SimulatedFrames = 0;
    std::int32_t m_DivergeFrame = -1;
    bool m_FlgFailLoads = false;
    bool m_FlgReportsKept = true;
    std::map<std::int32_t, std::uint64_t> m_Kept;
    std::int32_t m_ReportedFrame = -1;
    int m_SimulateCount = 0;
    int m_SaveCount = 0;
    int m_LoadCount = 0;
    int m_AdvanceCount = 0;
    int m_LiveBlocks = 0;
};

} // namespace tarn_test
