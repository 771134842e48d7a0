#include "app/sound/WwiseBank.h"

#include <memory>

#include "app/io/FileLoadKey.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/sound/SoundEngine.h"

namespace application {

namespace {

namespace SoundEngine = middleware::sound::SoundEngine;

std::atomic<std::int32_t> g_PendingBankCount{0};

// Travels with a preparation request to the engine's thread; a weak
// reference, so a pending request does not keep the bank alive.
struct PreparationCookie {
    filecontents_detail::ThreadSafeWeakSupportRefCountable::WeakRef m_Bank;
};

void IgnoreUnprepared(middleware::sound::Result, void*) {}

} // namespace

std::int32_t WwiseBank::GetPendingCount() { return g_PendingBankCount.load(std::memory_order_acquire); }

halde::HdRefCountablePtr<WwiseBank> WwiseBank::Create(std::string name)
{
    halde::HdRefCountablePtr<WwiseBank> bank(new WwiseBank(std::move(name)), halde::kAdoptRef);
    bank->RequestPreparation();
    return bank;
}

void WwiseBank::RequestPreparation()
{
    halde::DebugLogPrintf("> WwiseBank: load start: %s\n", m_Name.c_str());
    auto cookie = std::make_unique<PreparationCookie>(PreparationCookie{MakeWeakRef()});
    g_PendingBankCount.fetch_add(1, std::memory_order_acq_rel);
    const middleware::sound::Result result = SoundEngine::PrepareBank(
        middleware::sound::PreparationType::kLoad, m_Name, &WwiseBank::OnPrepared, cookie.get());
    if (result == middleware::sound::kResultSuccess) {
        // The engine owns the cookie until its report.
        (void)cookie.release();
        return;
    }
    // Refused: no report will come, so say it here.
    halde::DebugLogPrintf("> WwiseBank: load error: %s (the sound engine refused the request)\n", m_Name.c_str());
    m_State.store(kStateError, std::memory_order_release);
    m_LoadState.GetEntity()->Finish(kPollStateFailed);
    cookie.reset();
    g_PendingBankCount.fetch_sub(1, std::memory_order_acq_rel);
}

void WwiseBank::OnPrepared(middleware::sound::Result result, void* cookie)
{
    std::unique_ptr<PreparationCookie> owned(static_cast<PreparationCookie*>(cookie));
    if (auto* locked = owned->m_Bank->Lock()) {
        // Released at the end of this block; a bank whose holders all went
        // meanwhile is destroyed here, on the engine's thread.
        const halde::HdRefCountablePtr<WwiseBank> bank(static_cast<WwiseBank*>(locked), halde::kAdoptRef);
        if (result == middleware::sound::kResultSuccess) {
            halde::DebugLogPrintf("> WwiseBank: load completed: %s\n", bank->m_Name.c_str());
            bank->m_State.store(kStateLoaded, std::memory_order_release);
            bank->m_LoadState.GetEntity()->Finish(kPollStateLoaded);
        } else {
            halde::DebugLogPrintf("> WwiseBank: load error: %s\n", bank->m_Name.c_str());
            bank->m_State.store(kStateError, std::memory_order_release);
            bank->m_LoadState.GetEntity()->Finish(kPollStateFailed);
        }
    }
    g_PendingBankCount.fetch_sub(1, std::memory_order_acq_rel);
}

// The base then clears the weak references' back pointer.
WwiseBank::~WwiseBank()
{
    halde::DebugLogPrintf("> WwiseBank: unload start: %s\n", m_Name.c_str());
    (void)SoundEngine::PrepareBank(middleware::sound::PreparationType::kUnload, m_Name, &IgnoreUnprepared, nullptr);
    m_LoadState.Complete();
}

} // namespace application
