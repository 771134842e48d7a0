/*
 * Runs the sound engine's lifetime and feeds it once a frame. Init starts the engine and joins the
 * end-of-frame hook, whose callback first advances the start-up music and then renders audio; Term
 * undoes both. Object identifiers circulate between a counter, the live emitters and a free list,
 * and move only while the initialised flag is set. Banks are cached by weak reference, so the
 * cache itself keeps none of them loaded.
 */
#include "app/sound/WwiseIntegrator.h"

#include <cstdint>

#include "app/sound/WwiseGameObjectImpl.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/sound/SoundEngine.h"

namespace application {

namespace {

namespace SoundEngine = middleware::sound::SoundEngine;
using middleware::sound::kAllGameObjects;
using middleware::sound::kResultSuccess;

// Room reserved up front, not a limit: the free list still grows past it.
constexpr std::size_t kFreeIDCapacity = 100;

} // namespace

WwiseIntegrator& WwiseIntegrator::GetInstance()
{
    static WwiseIntegrator instance;
    return instance;
}

WwiseIntegrator::WwiseIntegrator() { m_FreeIDs.reserve(kFreeIDCapacity); }

// Without Term the startup emitter still gives its identifier back here,
// while every member is alive.
WwiseIntegrator::~WwiseIntegrator() { StopStartupMusic(); }

bool WwiseIntegrator::Init(halde::HdDevice* /*device*/, std::string /*programFolder*/)
{
    if (m_FlgInitialised) return false;
    middleware::sound::InitSettings settings;
    settings.m_BasePath = kBasePath;
    if (!SoundEngine::Initialize(settings)) {
        halde::DebugLogPrintf("> WwiseIntegrator: Init: the sound engine did not start\n");
        Term();
        return false;
    }
    m_FlgInitialised = true;
    if (SoundEngine::RegisterGameObject(kListenerID, kListenerName) != kResultSuccess) {
        halde::DebugLogPrintf("> WwiseIntegrator: Init: the listener was not registered\n");
    }
    const middleware::sound::GameObjectId listeners[] = {kListenerID};
    SoundEngine::SetDefaultListeners(listeners);
    JoinRendererList(Renderer::kHookEndOfFrame);
    return true;
}

void WwiseIntegrator::Term()
{
    // Must come before the flag is cleared, since FreeGameObjectID ignores identifiers once it is
    // false.
    StopStartupMusic();
    if (SoundEngine::IsInitialized()) {
        SoundEngine::StopAll(kAllGameObjects);
        SoundEngine::UnregisterAllGameObjects();
        SoundEngine::ClearBanks();
        SoundEngine::Terminate();
    }
    // A later Init joins again; stay in the list at most once.
    LeaveRendererLists();
    m_FlgInitialised = false;
}

void WwiseIntegrator::OnRendererEvent(int code)
{
    if (code != Renderer::kHookEndOfFrame) return;
    // Runs before rendering, so that an event posted here goes out with this frame's commands.
    UpdateStartupMusic();
    SoundEngine::RenderAudio();
}

std::uint64_t WwiseIntegrator::AllocateGameObjectID()
{
    if (!m_FlgInitialised) return 0;
    std::uint64_t id = 0;
    if (!m_FreeIDs.empty()) {
        id = m_FreeIDs.back();
        m_FreeIDs.pop_back();
    } else {
        // The listener's identifier is the engine's; two objects under one
        // identifier would make the listener an emitter and unregister it
        // with the emitter.
        if (++m_IDCounter == kListenerID) ++m_IDCounter;
        // With the counter at 9999, the two increments pass 10000 and hand out 10001. The first
        // identifier is 1, which leaves 0 to mean none.
        id = m_IDCounter;
    }
    SoundEngine::RegisterGameObject(id, nullptr);
    return id;
}

std::unique_ptr<WwiseGameObject> WwiseIntegrator::CreateGameObject()
{
    return std::make_unique<WwiseGameObjectImpl>(AllocateGameObjectID());
}

void WwiseIntegrator::FreeGameObjectID(std::uint64_t id)
{
    if (id == 0 || !m_FlgInitialised) return;
    SoundEngine::UnregisterGameObject(id);
    m_FreeIDs.push_back(id);
}

halde::HdRefCountablePtr<WwiseBank> WwiseIntegrator::LoadBank(const std::string& name)
{
    // Sweeps dead entries on every call, so the map does not gather the names of released banks.
    std::erase_if(m_BankMap, [](const auto& entry) { return entry.second && !entry.second->IsAlive(); });
    auto& entry = m_BankMap[name];
    if (entry) {
        // Lock decides, not the IsAlive above: the last reference may go on the engine's thread in
        // between. Its result is already counted, hence the adoption.
        if (auto* live = entry->Lock()) return halde::HdRefCountablePtr<WwiseBank>(static_cast<WwiseBank*>(live), halde::kAdoptRef);
    }
    halde::HdRefCountablePtr<WwiseBank> bank = WwiseBank::Create(name);
    entry = bank->MakeWeakRef();
    return bank;
}

void WwiseIntegrator::SetState(const std::string& group, const std::string& state)
{
    SoundEngine::SetState(group, state);
}

void WwiseIntegrator::SetRTPCValue(const std::string& name, float value)
{
    SoundEngine::SetRTPCValue(name, value, kAllGameObjects);
}

void WwiseIntegrator::ResetRTPCValue(const std::string& name) { SoundEngine::ResetRTPCValue(name, kAllGameObjects); }

void WwiseIntegrator::PlayStartupMusic(const std::string& bankName)
{
    // Releasing first means that even the same bank is prepared afresh, unless someone else holds
    // it.
    StopStartupMusic();
    m_StartupMusicBank = LoadBank(bankName);
    m_StartupMusicObject = CreateGameObject();
    m_FlgStartupMusicPending = true;
}

void WwiseIntegrator::UpdateStartupMusic()
{
    if (!m_FlgStartupMusicPending) return;
    const std::int32_t state = m_StartupMusicBank->GetState();
    if (state == WwiseBank::kStateLoading) return;
    // Cleared before the outcome is examined, so a request is tried once, whether it plays or
    // fails.
    m_FlgStartupMusicPending = false;
    const std::string& bankName = m_StartupMusicBank->GetName();
    std::string eventName;
    if (state != WwiseBank::kStateLoaded || !SoundEngine::GetStartupEvent(bankName, eventName)) {
        halde::DebugLogPrintf("> WwiseIntegrator: no start-up music in bank %s\n", bankName.c_str());
        return;
    }
    if (!m_StartupMusicObject->PostEvent(eventName)) {
        halde::DebugLogPrintf("> WwiseIntegrator: start-up music %s did not play\n", eventName.c_str());
    }
}

void WwiseIntegrator::StopStartupMusic()
{
    m_FlgStartupMusicPending = false;
    // The emitter goes before the bank, so its object is unregistered before the bank can be
    // unloaded.
    m_StartupMusicObject.reset();
    m_StartupMusicBank = nullptr;
}

} // namespace application
