#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "app/battle/fighter/AI.h"
#include "app/command/AiInputQueue.h"
#include "halde/HdBiLinkable.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

class LuaState;
class LuaThread;

namespace ai_detail {

struct ScriptAILinkTag;
using ScriptAILink = halde::HdBiLinkable<ScriptAILinkTag>;

// A computer player run by a Lua coroutine of the AI scripts (AIThread of
// the AI environment). Once per AI frame the factory resumes it; the script
// reads the battle through the `ai` functions and queues input words, which
// the fighter takes one per frame through PopInput. Both rings are inline,
// so queueing and taking words allocate nothing. Words are queued as if the
// fighter faced right and mirrored on the way out. Game thread only.
//
// Determinism: nothing here reads a clock or an address; the scripts draw
// only from MainRandom.
class ScriptAI final : public AI, public ScriptAILink {
public:
    using List = halde::HdBiList<ScriptAI, ScriptAILinkTag>;

    // A counted reference that the factory's walk and Resume hold while a
    // coroutine runs: the script may release this AI (Battle.InitializeStage
    // makes the fighters new ones), and the object must outlive the resume
    // that is still running on it. References held by pins do not count as
    // owners: an AI that only pins hold has been released (IsReleased).
    class Pin {
    public:
        explicit Pin(ScriptAI* ai = nullptr) noexcept;
        Pin(Pin&& other) noexcept : m_Ai(std::exchange(other.m_Ai, nullptr)) {}
        Pin& operator=(Pin&& other) noexcept;
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        ~Pin() { Reset(); }

        ScriptAI* Get() const noexcept { return m_Ai; }
        ScriptAI* operator->() const noexcept { return m_Ai; }
        explicit operator bool() const noexcept { return m_Ai != nullptr; }

    private:
        void Reset() noexcept;

        ScriptAI* m_Ai;
    };

    static constexpr std::uint32_t kForward = 0x01;
    static constexpr std::uint32_t kUpForward = 0x02;
    static constexpr std::uint32_t kUp = 0x04;
    static constexpr std::uint32_t kUpBack = 0x08;
    static constexpr std::uint32_t kBack = 0x10;
    static constexpr std::uint32_t kDownBack = 0x20;
    static constexpr std::uint32_t kDown = 0x40;
    static constexpr std::uint32_t kDownForward = 0x80;
    static constexpr std::uint32_t kButtons = 0x1F0000;
    // Options of Command and OptOperate: 0 none, 1 to 8 a direction, 9 none.
    static constexpr int kOptionCount = 10;
    static constexpr std::size_t kHistoryLength = 4;

    // The ScriptAI being resumed and its side; null and 0 outside a resume.
    // The `ai` functions answer for this one.
    static inline ScriptAI* s_Current = nullptr;
    static inline int s_CurrentSide = 0;
    // Every live ScriptAI, the most recently made first.
    static List& GetAll();

    // The caller has pushed the AI environment table onto the main state's
    // stack and pops it afterwards. Starts the coroutine: AIThread runs with
    // two empty work tables until its first yield.
    ScriptAI(int side, LuaState& mainState);
    ~ScriptAI() override;

    void PopInput() override;
    std::uint32_t GetInput() const override { return m_CurrentInput; }

    // One AI frame: SetAvatar with both character ids (unprotected: an
    // error there is fatal, LuaUnprotectedError), then one resume. A
    // released AI is not resumed.
    void Resume();
    // At the program's shutdown: frees the references into the main state
    // and lets go of it and of the coroutine, so that the state can close
    // before the device; the AI is not resumed again.
    void ReleaseLuaState();
    // No fighter holds this AI any more; only running resumes keep it.
    bool IsReleased() const noexcept { return GetRefCount() <= m_PinCount; }
    // Queues a command of the fighter's command table (null: only the
    // option's direction) with the neutral words that keep it apart from
    // what is queued before.
    void PushCommand(const char* name, int option);

    // Signed distance to the opponent in the fighter's facing direction.
    float GetDistance() const;

    int GetSide() const noexcept { return m_Side; }
    bool IsOperationBufferEmpty() const noexcept { return m_OperationBuffer.IsEmpty(); }
    bool IsCoroutineDead() const noexcept { return m_FlgCoroutineDead; }
    const std::deque<std::string>& GetCommandHistory() const noexcept { return m_CommandHistory; }
    int GetFramesSinceButton() const noexcept { return m_FramesSinceButton; }
    int GetFramesSinceForward() const noexcept { return m_FramesSinceForward; }
    int GetFramesSinceBack() const noexcept { return m_FramesSinceBack; }
    int GetFramesSinceDirection() const noexcept { return m_FramesSinceDirection; }

    // Screen direction of a word queued as facing right, for a fighter that
    // faces left: forward and back, and both diagonals, swap sides; the
    // resulting direction byte is copied into bits 8-15 as well.
    static std::uint32_t MirrorWord(std::uint32_t word) noexcept;

private:
    static void Push(AiInputQueue& ring, std::uint32_t word) noexcept;
    static std::uint32_t Pop(AiInputQueue& ring) noexcept;
    static std::uint32_t Newest(const AiInputQueue& ring) noexcept;
    static std::uint32_t Oldest(const AiInputQueue& ring) noexcept;
    static std::uint32_t Count(const AiInputQueue& ring) noexcept;

    void StartCoroutine();
    void CheckResumeStatus(int status);
    int ComputePad(std::uint32_t first, std::uint32_t last, bool isLong) const;
    void RecordCommand(const char* name, int option);
    void DrawDebugInfo() const;

    halde::HdRefCountablePtr<LuaState> m_LuaState;
    halde::HdRefCountablePtr<LuaThread> m_Coroutine;
    int m_EnvironmentRef;
    int m_SetAvatarRef;
    int m_WorkTableRef1;
    int m_WorkTableRef2;
    int m_Side;
    std::uint32_t m_CurrentInput = 0;
    int m_FramesSinceButton = 0;
    int m_FramesSinceForward = 0;
    int m_FramesSinceBack = 0;
    int m_FramesSinceDirection = 0;
    AiInputQueue m_OperationBuffer;
    AiInputQueue m_StagingRing;
    std::deque<std::string> m_CommandHistory;
    // The coroutine returned or died; it is not resumed again.
    bool m_FlgCoroutineDead = false;
    // References held by pins.
    int m_PinCount = 0;
};

} // namespace ai_detail

} // namespace application
