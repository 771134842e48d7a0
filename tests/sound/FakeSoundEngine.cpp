/*
 * Turns backend calls into lines of text and answers them from flags and lists that the test sets
 * beforehand. Accepted loads wait in m_LoadRequests until CompleteLoad, Terminate or the
 * destructor reports them through their callback. One non-recursive mutex guards the log and the
 * requests, so the code takes it in short scopes and never holds it while calling Record or a
 * callback.
 */
#include "FakeSoundEngine.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "middleware/sound/SoundEngine.h"

namespace sound_test {

namespace {

using namespace middleware::sound;

// The special id becomes "all", so expected call texts need not spell out its number; id 7 becomes
// "7".
std::string FormatID(GameObjectId id) { return id == kAllGameObjects ? "all" : std::to_string(id); }

} // namespace

FakeSoundEngine::FakeSoundEngine() { m_Previous = SoundEngine::SetBackendForTesting(this); }

FakeSoundEngine::~FakeSoundEngine()
{
    // Runs before the previous backend returns, so a callback that calls SoundEngine again still
    // reaches this object.
    CancelOpenLoads();
    SoundEngine::SetBackendForTesting(m_Previous);
}

void FakeSoundEngine::Record(std::string call)
{
    std::lock_guard lock(m_Mutex);
    m_Calls.push_back(std::move(call));
}

std::vector<std::string> FakeSoundEngine::TakeCalls()
{
    std::lock_guard lock(m_Mutex);
    // Empties the log while returning it, so the next call yields just what was recorded since.
    return std::exchange(m_Calls, {});
}

// Compares the whole text including arguments: "StopAll(1)" does not count "StopAll(all)".
int FakeSoundEngine::CountCalls(const std::string& call) const
{
    std::lock_guard lock(m_Mutex);
    return static_cast<int>(std::count(m_Calls.begin(), m_Calls.end(), call));
}

std::vector<FakeSoundEngine::BankRequest> FakeSoundEngine::GetLoadRequests() const
{
    std::lock_guard lock(m_Mutex);
    return m_LoadRequests;
}

std::thread::id FakeSoundEngine::CompleteLoad(std::size_t index, Result result)
{
    BankRequest request;
    {
        std::lock_guard lock(m_Mutex);
        // An index with no load request throws std::out_of_range.
        BankRequest& stored = m_LoadRequests.at(index);
        if (stored.m_FlgReported) throw std::logic_error("bank request reported twice");
        // Marked before the callback runs, so a callback that leads to Terminate does not report
        // the same request again.
        stored.m_FlgReported = true;
        request = stored;
    }
    std::thread::id reporter;
    std::thread engineThread([&] {
        reporter = std::this_thread::get_id();
        // Works on the copy with the mutex released: the callback may call back into this object,
        // and a new load could move the stored requests.
        request.m_Callback(result, request.m_Cookie);
    });
    engineThread.join();
    return reporter;
}

bool FakeSoundEngine::Initialize(const InitSettings& settings)
{
    // Record locks the mutex itself, so it has to finish before the lock below is taken. Failed
    // attempts are logged too.
    Record("Initialize(" + settings.m_BasePath + ")");
    std::lock_guard lock(m_Mutex);
    if (m_FlgFailInitialize) return false;
    m_FlgInitialized = true;
    return true;
}

void FakeSoundEngine::Terminate()
{
    Record("Terminate");
    {
        std::lock_guard lock(m_Mutex);
        // Cleared before the open loads are cancelled, so a callback that asks for another bank is
        // refused instead of adding a new request.
        m_FlgInitialized = false;
    }
    CancelOpenLoads();
}

// Like the real engine, every accepted request is reported once.
void FakeSoundEngine::CancelOpenLoads()
{
    // The size is read afresh on each pass, which also catches loads that a callback adds while
    // the destructor is cancelling.
    for (std::size_t i = 0; i < GetLoadRequests().size(); ++i) {
        if (!GetLoadRequests()[i].m_FlgReported) CompleteLoad(i, kResultCancelled);
    }
}

bool FakeSoundEngine::IsInitialized()
{
    std::lock_guard lock(m_Mutex);
    return m_FlgInitialized;
}

Result FakeSoundEngine::PrepareBank(PreparationType type, const std::string& bankName, BankCallback callback, void* cookie)
{
    const bool load = type == PreparationType::kLoad;
    Record(std::string("PrepareBank(") + (load ? "load," : "unload,") + bankName + ")");
    std::lock_guard lock(m_Mutex);
    if (!m_FlgInitialized) return kResultNotInitialized;
    if (m_FlgRefuseBanks) return kResultFail;
    // Refused loads returned above and are never stored, so their callback does not run.
    if (load) m_LoadRequests.push_back(BankRequest{type, bankName, callback, cookie, false});
    return kResultSuccess;
}

Result FakeSoundEngine::ClearBanks()
{
    Record("ClearBanks");
    return kResultSuccess;
}

bool FakeSoundEngine::GetStartupEvent(const std::string& bankName, std::string& eventName)
{
    Record("GetStartupEvent(" + bankName + ")");
    std::lock_guard lock(m_Mutex);
    const auto found = m_StartupEvents.find(bankName);
    // An unknown bank leaves eventName as the caller passed it.
    if (found == m_StartupEvents.end()) return false;
    eventName = found->second;
    return true;
}

Result FakeSoundEngine::RegisterGameObject(GameObjectId id, const char* name)
{
    // A null name is logged as empty text: id 5 gives "RegisterGameObject(5,)".
    Record("RegisterGameObject(" + FormatID(id) + "," + (name ? name : "") + ")");
    return kResultSuccess;
}

Result FakeSoundEngine::UnregisterGameObject(GameObjectId id)
{
    Record("UnregisterGameObject(" + FormatID(id) + ")");
    return kResultSuccess;
}

Result FakeSoundEngine::UnregisterAllGameObjects()
{
    Record("UnregisterAllGameObjects");
    return kResultSuccess;
}

Result FakeSoundEngine::SetDefaultListeners(std::span<const GameObjectId> listeners)
{
    std::string call = "SetDefaultListeners(";
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        if (i) call += ',';
        call += FormatID(listeners[i]);
    }
    call += ')';
    Record(call);
    return kResultSuccess;
}

Result FakeSoundEngine::SetPosition(GameObjectId id, const Transform& transform)
{
    std::ostringstream call;
    // One component stands for each vector: front Z, top Y and position Z. Stream formatting drops
    // trailing zeros, so 1.0f appears as "1".
    call << "SetPosition(" << FormatID(id) << "," << transform.m_OrientationFront.m_Z << ","
         << transform.m_OrientationTop.m_Y << "," << transform.m_Position.m_Z << ")";
    Record(call.str());
    return id == 0 ? kResultIdNotFound : kResultSuccess;
}

PlayingId FakeSoundEngine::PostEvent(const std::string& eventName, GameObjectId id)
{
    Record("PostEvent(" + eventName + "," + FormatID(id) + ")");
    std::lock_guard lock(m_Mutex);
    const bool known = std::find(m_KnownEvents.begin(), m_KnownEvents.end(), eventName) != m_KnownEvents.end();
    // The counter moves only when the event is known and the object is not 0, so the first success
    // returns 1 and failures use up no id.
    return known && id != 0 ? ++m_LastPlayingId : kInvalidPlayingId;
}

void FakeSoundEngine::StopAll(GameObjectId id) { Record("StopAll(" + FormatID(id) + ")"); }

Result FakeSoundEngine::SetRTPCValue(const std::string& parameter, float value, GameObjectId scope)
{
    std::ostringstream call;
    // Streamed rather than passed through std::to_string, so 0.5f reads "0.5" and not "0.500000".
    call << "SetRTPCValue(" << parameter << "," << value << "," << FormatID(scope) << ")";
    Record(call.str());
    return kResultSuccess;
}

Result FakeSoundEngine::ResetRTPCValue(const std::string& parameter, GameObjectId scope)
{
    Record("ResetRTPCValue(" + parameter + "," + FormatID(scope) + ")");
    return kResultSuccess;
}

Result FakeSoundEngine::SetState(const std::string& group, const std::string& state)
{
    Record("SetState(" + group + "," + state + ")");
    return kResultSuccess;
}

Result FakeSoundEngine::SetSwitch(const std::string& group, const std::string& state, GameObjectId id)
{
    Record("SetSwitch(" + group + "," + state + "," + FormatID(id) + ")");
    return kResultSuccess;
}

} // namespace sound_test
