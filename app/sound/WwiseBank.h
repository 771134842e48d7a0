#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "app/io/PollStateInterface.h"
#include "app/io/PseudoFileLoadState.h"
#include "app/io/ThreadSafeWeakSupportRefCountable.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/SmallObject.h"
#include "middleware/sound/SoundTypes.h"

namespace application {

// One sound bank prepared in the sound engine for as long as someone holds
// it. Built only by WwiseIntegrator::LoadBank, which shares it by name; held
// through halde::HdRefCountablePtr<WwiseBank>. Preparation is asynchronous:
// the engine reports on its own thread, which reaches the bank only through
// a weak reference, so a bank released meanwhile is simply found dead. The
// last release asks the engine to unprepare the bank.
class WwiseBank final : public filecontents_detail::ThreadSafeWeakSupportRefCountable, public halde::SmallObject {
public:
    enum State : std::int32_t { kStateLoading = 0, kStateLoaded = 1, kStateError = 2 };

    const std::string& GetName() const { return m_Name; }
    // kStateLoading until the engine reports; written on the engine's thread.
    std::int32_t GetState() const { return m_State.load(std::memory_order_acquire); }
    // The preparation as a load to wait for (in load sets, through a
    // FileContentsRef): queued, then loaded or failed with the state above.
    // When the bank goes before the engine reported, it reads loaded, so that
    // no waiter waits for ever.
    filecontents_detail::PollStateInterface* GetLoadState() const { return m_LoadState.GetEntity(); }

    // Bank preparations requested and not yet reported by the engine,
    // program-wide; a released bank's request still counts until its report.
    static std::int32_t GetPendingCount();

private:
    friend class WwiseIntegrator;

    // Builds the bank and requests its preparation; the result holds the
    // creator's reference.
    static halde::HdRefCountablePtr<WwiseBank> Create(std::string name);

    explicit WwiseBank(std::string name) : m_Name(std::move(name)) {}
    ~WwiseBank() override;

    void RequestPreparation();
    // The engine's report, on the engine's thread.
    static void OnPrepared(middleware::sound::Result result, void* cookie);

    std::string m_Name;
    std::atomic<std::int32_t> m_State{kStateLoading};
    PseudoFileLoadState m_LoadState;
};

} // namespace application
