#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/io/FileContentsRef.h"
#include "app/io/PollStateInterface.h"
#include "halde/HdRefCountablePtr.h"

namespace application {

// A wait that is not a file load (a sound bank being prepared, an animation
// bank assembled from several files), shaped as a poll state so that it can
// sit in load sets beside file loads. Code, not an I/O job, finishes it.
// The holder finishes it as done when it dies unfinished.
class PseudoFileLoadState {
public:
    class Entity;

    PseudoFileLoadState();
    ~PseudoFileLoadState() { Complete(); }
    PseudoFileLoadState(const PseudoFileLoadState&) = delete;
    PseudoFileLoadState& operator=(const PseudoFileLoadState&) = delete;

    // Null after Complete.
    Entity* GetEntity() const noexcept { return m_Entity.Get(); }
    // A holder of the wait, for load sets and other waiters; empty after
    // Complete.
    FileContentsRef MakeRef() const;
    // Finishes the wait as done (unless it was finished already) and lets go
    // of the entity.
    void Complete();

private:
    halde::HdRefCountablePtr<Entity> m_Entity;
};

class PseudoFileLoadState::Entity final : public filecontents_detail::PollStateInterface {
public:
    static constexpr ContentTypeToken kContentType = "PseudoFileLoadState";

    Entity();

    int GetState() const override { return m_State.load(std::memory_order_acquire); }
    halde::HdRefCountablePtr<FileContentsBase> GetContents() override;
    void AddPending() override {}
    void ReleasePending() override {}
    // (name, the pseudo content type).
    FileLoadKey Describe() const override { return {m_Name, kContentType}; }

    // Moves state 1 to `state` (kPollStateLoaded or kPollStateFailed) once;
    // false when it was finished already. Any thread.
    bool Finish(int state) noexcept;

    // "pseudo pollable(" + a program-wide serial as 8 lower-case hex digits
    // + "):" + the entity's address; unique, it keys the entity in sets.
    const std::string& GetName() const noexcept { return m_Name; }

private:
    std::atomic<std::int32_t> m_State{kPollStateQueued};
    std::string m_Name;
};

} // namespace application
