#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/onlinebase/SyncInputNode.h"
#include "halde/HdRefCountablePtr.h"

struct lua_State;

namespace application {

class SyncTestMatching;

// The rollback check of a synchronised battle, as the rollback session will
// run it, driven by a test or a bench through the frame loop it is given.
// Recorded words of both sides are fed through the synchronised input node
// (ports -2 and -3), with a match layer that answers as a synchronised game
// from the match start. At every frame f the battle is saved, stepped and
// hashed; then the block of f + 1 - d is loaded and the d frames up to f are
// simulated again as catch-up passes, rolling back, and every state must hash
// as it did the first time. For d >= 2 a misprediction pass follows: from the
// same block, d frames with side 1's word held at its first value (as the
// synchroniser predicts it), then a load of that block again and a
// re-simulation with the recorded words, which must reach the first state of
// f + 1. The confirmed frame trails at f - d. Blocks are saved and loaded
// only while "battle_scene" runs. As the session does, a frame in which the
// match script writes into the battle (a knock-out's or the clock's end, the
// end of a script's wait: BattleSyncBarrier) is simulated once with its
// inputs confirmed, and no rollback reaches back across it.
//
// The hash of a state is the crc32 and the length of its hash-save: the
// battle block with the members only drawn frames change (the objects'
// transform, colour and shake) written as zero. On a mismatch the report
// names the first frame, the pass, the Battle functions the match script
// called in that frame, and the first element by which the two states'
// XML archives differ.
class SyncTest final : public SyncInputNode::Source {
public:
    using Words = std::array<std::uint32_t, SyncInputNode::kDeviceCount>;
    static constexpr int kMaxDepth = 8;

    // The frame loop: one drawn frame, one catch-up pass.
    struct FrameLoop {
        std::function<void()> m_StepFrame;
        std::function<void()> m_StepCatchUp;
    };

    struct Report {
        bool m_FlgPassed = true;
        // Sync frames simulated the first time, and re-simulated (every pass).
        std::int32_t m_Frames = 0;
        std::int32_t m_ReSimulatedFrames = 0;
        // The frames at which a rollback ran, and at which it ran d deep.
        std::int32_t m_Rollbacks = 0;
        std::int32_t m_FullDepthRollbacks = 0;
        // The frames simulated once, with their inputs confirmed, because the
        // match script wrote into the battle in them (BattleSyncBarrier).
        std::int32_t m_SettledFrames = 0;
        // The first frame whose re-simulated state differed (the frame
        // simulated), the depth and the pass; -1 without a mismatch.
        std::int32_t m_MismatchFrame = -1;
        int m_MismatchDepth = 0;
        bool m_FlgMispredictionPass = false;
        std::string m_Message;
    };

    // Installs the match layer, the synchronised input node with this
    // source and the readers' online answers; the battle's seed and the
    // match start follow in the driver's next frames (sync frame 0).
    // `words` are the raw device words of sides 0 and 1 per sync frame.
    SyncTest(FrameLoop loop, std::vector<Words> words, int depth);
    ~SyncTest() override;
    SyncTest(const SyncTest&) = delete;
    SyncTest& operator=(const SyncTest&) = delete;

    // Simulates sync frames until `frames` have run or a state differs.
    Report Run(std::int32_t frames);

    // The recorded words of a sync frame (side 1 held during a
    // misprediction pass); 0 beyond the record.
    Words GetRecordedWords(std::int32_t syncFrame) const;

    // As the node's source: no session to step (the local word is not
    // played; both sides play their records), the recorded words of the
    // sync frame being simulated, re-simulating while a rollback runs.
    void StepFrame(std::uint32_t /*localWord*/) override {}
    Words GetSyncWords() const override;
    bool IsRollingBack() const override;

    // The words both fighters took in the frame just simulated, as the raw
    // device words of a pad that gives them: how a run of the computer's
    // words is recorded.
    static Words TakeFighterWords();
    // The raw device word whose operation makes this history word.
    static std::uint32_t MakeRawWord(std::uint32_t historyWord) noexcept;

    // The crc32 (zlib) and the length of a hash-save.
    struct Hash {
        std::uint32_t m_Crc = 0;
        std::size_t m_Length = 0;
        bool operator==(const Hash&) const = default;
    };
    // The running battle's hash-save: its block with the drawn-frame members
    // written as zero.
    static std::string SaveHashBlock();
    static Hash HashOf(const std::string& block);

    // Called after every simulated frame, first or again, and around every
    // rollback's load (tests put their faults here).
    std::function<void()> m_AfterFrame;
    std::function<void()> m_BeforeLoad;
    std::function<void()> m_AfterLoad;

private:
    struct FirstRun {
        std::string m_HashBlock;
        Hash m_Hash;
    };

    bool MayRollBack() const;
    bool IsSettledFrame(std::int32_t frame) const;
    void SaveBlockOf(std::int32_t frame);
    void BindSyncInputs();
    // Loads the block of `from` and simulates the frames up to `to` as
    // catch-up passes; with `compare` each state is checked against the
    // first run's (all, or only the last with `lastOnly`). False on a
    // mismatch, with the report filled.
    bool ReSimulate(std::int32_t from, std::int32_t to, bool compare, bool lastOnly, Report& report);
    void ReportMismatch(std::int32_t frame, const std::string& hashBlock, Report& report);
    std::string DescribeBattleCalls(std::int32_t frame) const;
    void WrapBattleFunctions();
    void UnwrapBattleFunctions();
    static int CallBattleFunction(lua_State* L);

    FrameLoop m_Loop;
    std::vector<Words> m_Words;
    int m_Depth;
    std::unique_ptr<SyncTestMatching> m_Matching;
    halde::HdRefCountablePtr<SyncInputNode> m_Node;
    // The blocks of the frames a rollback may still reach, by frame.
    std::map<std::int32_t, std::string> m_Blocks;
    // The first run's hash-save of the state after each recent frame.
    std::map<std::int32_t, FirstRun> m_FirstRuns;
    // Side 1's word, held from this frame on, during a misprediction pass.
    std::int32_t m_HeldFrom = -1;
    // The Battle functions the match script called in each first-run frame.
    std::map<std::int32_t, std::set<std::string>> m_BattleCalls;
    bool m_FlgFirstRun = false;
    std::int32_t m_Frame = 0;
    // The last frame simulated with its inputs confirmed; -1 none.
    std::int32_t m_SettledFrame = -1;
    // The wrapped functions' originals, by name, in the registry.
    std::vector<std::string> m_WrappedNames;
};

} // namespace application
