/*
 * Runs the engine across three threads, with one lock for each kind of shared state. Game calls
 * check their arguments, update the tables under m_ApiLock and queue MixCommands; RenderAudio
 * takes that queue and applies it to the mixer under m_MixLock, which the audio callback also
 * takes. Bank requests go through m_Jobs under m_JobLock to the bank thread, which reads files
 * with no lock held and then publishes the bank under m_ApiLock. The code here holds only one of
 * these locks at a time, so they need no order among themselves.
 */
#include "middleware/sound/SoundEngineImpl.h"

#include <algorithm>
#include <cmath>

#include "halde/HdDebuggerLog.h"
#include "middleware/sound/BankReader.h"
#include "middleware/sound/SoundPath.h"

namespace middleware::sound {

namespace {

// Fields not named here keep the defaults of MixCommand, so callers add the playing id, bank,
// value or stream themselves.
MixCommand MakeCommand(MixCommand::Kind kind, GameObjectId object = kAllGameObjects, std::string group = {},
                       std::string state = {})
{
    MixCommand command;
    command.m_Kind = kind;
    command.m_Object = object;
    command.m_Group = std::move(group);
    command.m_State = std::move(state);
    return command;
}

} // namespace

SoundEngineImpl& SoundEngineImpl::GetInstance()
{
    // Built on first use, which the language makes thread-safe for a local static, and never
    // deleted. No destructor therefore runs at exit, where a std::thread member that is still
    // joinable would end the process.
    static auto* const instance = new SoundEngineImpl();
    return *instance;
}

bool SoundEngineImpl::Initialize(const InitSettings& settings)
{
    if (m_FlgInitialized.load()) return true;
    if (m_FlgFailInitialize.load()) return false;
    // Both limits are themselves accepted. The check comes before anything is changed, so a
    // refused rate leaves the engine stopped with nothing to undo.
    if (settings.m_SampleRate < kMinSampleRate || settings.m_SampleRate > kMaxSampleRate) {
        halde::DebugLogPrintf("> SoundEngine: Initialize: sample rate %d out of range\n", settings.m_SampleRate);
        return false;
    }
    {
        std::lock_guard lock(m_ApiLock);
        m_Settings = settings;
    }
    {
        std::lock_guard lock(m_MixLock);
        // Must exist before the device opens, as the callback may ask for frames at once. A new
        // mixer starts inaudible, in step with the m_FlgAudible that Terminate clears.
        m_Mixer = std::make_unique<Mixer>(settings.m_SampleRate);
    }
    {
        std::lock_guard lock(m_JobLock);
        m_FlgAcceptJobs = true;
        m_FlgStopJobs = false;
    }
    // Started after the settings and job flags are in place: LoadBank reads the base path, and a
    // leftover m_FlgStopJobs would end the thread immediately.
    m_BankThread = std::thread([this] { RunBankThread(); });
    if (settings.m_OutputMode == OutputMode::kDevice) {
        std::string error;
        if (!m_Output.Open(settings.m_SampleRate, &SoundEngineImpl::MixFromDevice, this, error)) {
            // Like a machine without a sound card: the game runs, unheard.
            halde::DebugLogPrintf("> SoundEngine: Initialize: no audio device (%s); mixing to nowhere\n", error.c_str());
        }
    }
    // Set last, so calls that test this flag are refused until the mixer, bank thread and output
    // are ready.
    m_FlgInitialized.store(true);
    return true;
}

void SoundEngineImpl::Terminate()
{
    {
        std::lock_guard lock(m_ApiLock);
        // Cleared under m_ApiLock, so a game call holding the lock has either finished queueing
        // before this point or will see the engine stopped. The exchange also makes a second
        // Terminate return here.
        if (!m_FlgInitialized.exchange(false)) return;
    }
    // The bank thread goes first, because a load in progress may still add its bank to m_Banks,
    // which is cleared below. No lock is held, so that load can take m_ApiLock, and a device
    // callback can take m_MixLock and finish while the output closes.
    StopBankThread();
    m_Output.Close();
    {
        std::lock_guard lock(m_ApiLock);
        m_Objects.clear();
        m_DefaultListeners.clear();
        // Has to match the next mixer, which starts inaudible. If this stayed true, UpdateAudible
        // would see no change after a restart and never send kSetAudible.
        m_FlgAudible = false;
        m_Banks.clear();
        // Commands given since the last RenderAudio are dropped unapplied, along with their bank
        // and stream references.
        m_PendingCommands.clear();
    }
    std::lock_guard lock(m_MixLock);
    m_Mixer.reset();
}

// Returns once the queue is drained and the thread has ended. It joins the thread that runs the
// bank callbacks, so it must not be reached from one of them.
void SoundEngineImpl::StopBankThread()
{
    {
        // Both flags change under the lock that the waiting thread tests them with, so the wake-up
        // cannot be missed.
        std::lock_guard lock(m_JobLock);
        m_FlgAcceptJobs = false;
        m_FlgStopJobs = true;
    }
    m_JobSignal.notify_all();
    if (m_BankThread.joinable()) m_BankThread.join();
}

// Every accepted request gets its one callback: requests still queued when
// the engine stops are reported as cancelled.
void SoundEngineImpl::RunBankThread()
{
    for (;;) {
        BankJob job;
        bool cancelled = false;
        {
            std::unique_lock lock(m_JobLock);
            m_JobSignal.wait(lock, [this] { return !m_Jobs.empty() || m_FlgStopJobs; });
            // The wait ends with an empty queue only when stopping, so the thread leaves only
            // after each remaining job has been taken and answered.
            if (m_Jobs.empty()) return;
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
            // Read under the same lock as the pop. A job taken before the stop runs to its end and
            // reports its real result; one taken after it is cancelled, whether load or unload.
            cancelled = m_FlgStopJobs;
        }
        Result result = kResultCancelled;
        if (!cancelled) result = job.m_Type == PreparationType::kLoad ? LoadBank(job.m_Name) : UnloadBank(job.m_Name);
        // Runs on the bank thread with no engine lock held.
        if (job.m_Callback) job.m_Callback(result, job.m_Cookie);
    }
}

// Takes m_ApiLock twice, once to look the name up and once to publish, and reads the file in
// between without it so that game calls do not wait for the disk. A failed read leaves the table
// unchanged.
Result SoundEngineImpl::LoadBank(const std::string& name)
{
    std::string basePath;
    {
        std::lock_guard lock(m_ApiLock);
        if (const auto found = m_Banks.find(name); found != m_Banks.end()) {
            ++found->second.m_PrepareCount;
            return kResultSuccess;
        }
        basePath = m_Settings.m_BasePath;
    }
    auto bank = std::make_shared<SoundBank>();
    std::string error;
    const Result result = ReadBankFile(basePath, name, *bank, error);
    if (result != kResultSuccess) {
        halde::DebugLogPrintf("> SoundEngine: bank not loaded: %s\n", error.c_str());
        return result;
    }
    // Only this thread adds banks, so the name is still free.
    std::lock_guard lock(m_ApiLock);
    // The serial is given only to banks that loaded, under the same lock as the insertion, so a
    // lower serial means prepared earlier. FindEventBank relies on this. Terminate does not reset
    // the counter.
    bank->m_Serial = ++m_LastBankSerial;
    m_Banks[name] = PreparedBank{std::move(bank), 1};
    return kResultSuccess;
}

// Counts down one load. After two loads of a name the first unload goes from 2 to 1 and leaves the
// bank playing; the second reaches 0 and removes it. An unknown name gives kResultIdNotFound.
Result SoundEngineImpl::UnloadBank(const std::string& name)
{
    std::lock_guard lock(m_ApiLock);
    const auto found = m_Banks.find(name);
    if (found == m_Banks.end()) return kResultIdNotFound;
    if (--found->second.m_PrepareCount > 0) return kResultSuccess;
    MixCommand command;
    command.m_Kind = MixCommand::Kind::kRemoveBank;
    command.m_BankSerial = found->second.m_Bank->m_Serial;
    // Queued behind any earlier post from this bank, so those voices start and are then stopped in
    // order. The lock is held through the erase, so no new post can find the bank in between.
    // Voices and queued posts hold their own references to the bank.
    QueueCommand(std::move(command));
    m_Banks.erase(found);
    return kResultSuccess;
}

void SoundEngineImpl::RenderAudio()
{
    std::vector<MixCommand> commands;
    {
        std::lock_guard lock(m_ApiLock);
        if (!m_FlgInitialized.load()) return;
        // The swap keeps m_ApiLock short. Commands given while this batch is applied wait for the
        // next call.
        commands.swap(m_PendingCommands);
    }
    // Banks of voices that ended on the audio thread, freed here on the
    // game thread after the lock is released (decoded media can be large).
    std::vector<std::shared_ptr<const SoundBank>> retired;
    // Declared after both vectors, so it is released before they are destroyed and their
    // references are dropped outside m_MixLock.
    std::lock_guard lock(m_MixLock);
    if (!m_Mixer) return;
    // Taken before Apply can start new voices, which keeps the retired list within the kMaxVoices
    // entries reserved for it.
    retired = m_Mixer->TakeRetiredBanks();
    for (const MixCommand& command : commands) m_Mixer->Apply(command);
}

Result SoundEngineImpl::PrepareBank(PreparationType type, const std::string& bankName, BankCallback callback, void* cookie)
{
    // The name becomes part of a file path, so it is checked here, before queueing. A refusal
    // means no callback.
    if (!IsConfinedRelativePath(bankName) || bankName.size() > kMaxBankNameLength) {
        halde::DebugLogPrintf("> SoundEngine: PrepareBank: refused bank name \"%s\"\n", bankName.c_str());
        return kResultInvalidParameter;
    }
    {
        std::lock_guard lock(m_JobLock);
        // Tested under the same lock as the push, so no job can slip in after the stopping bank
        // thread has emptied the queue and left its callback unanswered. The cookie is kept as a
        // bare pointer and must stay valid until the callback.
        if (!m_FlgAcceptJobs) return kResultNotInitialized;
        m_Jobs.push_back(BankJob{type, bankName, callback, cookie});
    }
    m_JobSignal.notify_one();
    return kResultSuccess;
}

Result SoundEngineImpl::ClearBanks()
{
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    // Drops the banks whatever their prepare counts. A later unload of a cleared name answers
    // kResultIdNotFound, and a later load reads the file again under a new serial.
    m_Banks.clear();
    QueueCommand(MakeCommand(MixCommand::Kind::kRemoveAllBanks));
    return kResultSuccess;
}

bool SoundEngineImpl::GetStartupEvent(const std::string& bankName, std::string& eventName)
{
    std::lock_guard lock(m_ApiLock);
    const auto found = m_Banks.find(bankName);
    if (found == m_Banks.end() || found->second.m_Bank->m_StartupEvent.empty()) return false;
    eventName = found->second.m_Bank->m_StartupEvent;
    return true;
}

Result SoundEngineImpl::RegisterGameObject(GameObjectId id, const char* name)
{
    if (id == kInvalidGameObject || id == kAllGameObjects) return kResultInvalidParameter;
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    // Creates the entry or keeps the existing one, so registering again preserves the transform. A
    // null name then replaces the old name with an empty one.
    m_Objects[id].m_Name = name ? name : "";
    // The id may already be listed as a default listener, in which case registering it can make
    // the mix audible.
    UpdateAudible();
    return kResultSuccess;
}

Result SoundEngineImpl::UnregisterGameObject(GameObjectId id)
{
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    if (m_Objects.erase(id) == 0) return kResultIdNotFound;
    // The table changes at once, so new posts on this id are refused immediately, while its voices
    // stop when RenderAudio applies the command.
    QueueCommand(MakeCommand(MixCommand::Kind::kUnregister, id));
    UpdateAudible();
    return kResultSuccess;
}

Result SoundEngineImpl::UnregisterAllGameObjects()
{
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    m_Objects.clear();
    QueueCommand(MakeCommand(MixCommand::Kind::kUnregisterAll));
    UpdateAudible();
    return kResultSuccess;
}

Result SoundEngineImpl::SetDefaultListeners(std::span<const GameObjectId> listeners)
{
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    // Ids need not be registered yet; UpdateAudible counts only those that are.
    m_DefaultListeners.assign(listeners.begin(), listeners.end());
    UpdateAudible();
    return kResultSuccess;
}

// Call with m_ApiLock held after any change to the objects or default listeners. It queues a
// command only when the answer flips: with listeners 1 and 2 registered, removing 1 sends nothing,
// and removing 2 as well sends false.
void SoundEngineImpl::UpdateAudible()
{
    const bool audible = std::any_of(m_DefaultListeners.begin(), m_DefaultListeners.end(),
                                     [this](GameObjectId id) { return IsRegistered(id); });
    if (audible == m_FlgAudible) return;
    m_FlgAudible = audible;
    MixCommand command = MakeCommand(MixCommand::Kind::kSetAudible);
    command.m_FlgAudible = audible;
    QueueCommand(std::move(command));
}

Result SoundEngineImpl::SetPosition(GameObjectId id, const Transform& transform)
{
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    const auto found = m_Objects.find(id);
    if (found == m_Objects.end()) return kResultIdNotFound;
    // Stored directly, with no command, since the mixer does not use positions.
    found->second.m_Transform = transform;
    return kResultSuccess;
}

// The bank prepared first wins when several define the event.
const SoundBank* SoundEngineImpl::FindEventBank(const std::string& eventName, std::uint32_t& event) const
{
    const SoundBank* chosen = nullptr;
    for (const auto& [name, prepared] : m_Banks) {
        const SoundBank& bank = *prepared.m_Bank;
        const auto found = bank.m_EventIndex.find(eventName);
        // The map runs in name order, so serials decide. If bank "a" has serial 5 and "b" serial
        // 2, "a" is chosen first and then replaced by "b"; a "c" with serial 7 is skipped because
        // 2 < 7. The result points into m_Banks and holds only while m_ApiLock does.
        if (found == bank.m_EventIndex.end() || (chosen && chosen->m_Serial < bank.m_Serial)) continue;
        chosen = &bank;
        event = found->second;
    }
    return chosen;
}

PlayingId SoundEngineImpl::PostEvent(const std::string& eventName, GameObjectId id)
{
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load() || !IsRegistered(id)) return kInvalidPlayingId;
    std::uint32_t event = 0;
    const SoundBank* bank = FindEventBank(eventName, event);
    if (!bank) return kInvalidPlayingId;
    // Steps once more if the counter lands on kInvalidPlayingId, which callers read as failure.
    if (++m_LastPlayingId == kInvalidPlayingId) ++m_LastPlayingId;
    MixCommand command = MakeCommand(MixCommand::Kind::kPostEvent, id);
    command.m_PlayingId = m_LastPlayingId;
    // The command takes a shared reference, so the event data survives an unload before the next
    // RenderAudio. The lookup relies on the bank's m_Name being its key in m_Banks.
    command.m_Bank = m_Banks.at(bank->m_Name).m_Bank;
    command.m_Event = event;
    QueueCommand(std::move(command));
    return m_LastPlayingId;
}

void SoundEngineImpl::StopAll(GameObjectId id)
{
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return;
    // The id is not checked against the registered objects, so this also takes kAllGameObjects.
    QueueCommand(MakeCommand(MixCommand::Kind::kStopAll, id));
}

Result SoundEngineImpl::SetRTPCValue(const std::string& parameter, float value, GameObjectId scope)
{
    // NaN and infinities are refused before they can reach the gain curves. Bad arguments are
    // reported as such even while the engine is stopped.
    if (parameter.empty() || scope != kAllGameObjects || !std::isfinite(value)) return kResultInvalidParameter;
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    MixCommand command = MakeCommand(MixCommand::Kind::kSetParameter, kAllGameObjects, parameter);
    command.m_Value = value;
    QueueCommand(std::move(command));
    return kResultSuccess;
}

Result SoundEngineImpl::ResetRTPCValue(const std::string& parameter, GameObjectId scope)
{
    if (parameter.empty() || scope != kAllGameObjects) return kResultInvalidParameter;
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    QueueCommand(MakeCommand(MixCommand::Kind::kResetParameter, kAllGameObjects, parameter));
    return kResultSuccess;
}

Result SoundEngineImpl::SetState(const std::string& group, const std::string& state)
{
    // Only the group must be non-empty; an empty state is passed on.
    if (group.empty()) return kResultInvalidParameter;
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    QueueCommand(MakeCommand(MixCommand::Kind::kSetState, kAllGameObjects, group, state));
    return kResultSuccess;
}

Result SoundEngineImpl::SetSwitch(const std::string& group, const std::string& state, GameObjectId id)
{
    if (group.empty()) return kResultInvalidParameter;
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    // Checked against the table as it is now, so a switch set after UnregisterGameObject fails
    // even though that command is still queued.
    if (!IsRegistered(id)) return kResultIdNotFound;
    QueueCommand(MakeCommand(MixCommand::Kind::kSetSwitch, id, group, state));
    return kResultSuccess;
}

bool SoundEngineImpl::MixOutput(float* frames, std::size_t frameCount)
{
    {
        std::lock_guard lock(m_ApiLock);
        if (!m_FlgInitialized.load() || m_Settings.m_OutputMode != OutputMode::kManual) return false;
    }
    std::lock_guard lock(m_MixLock);
    // Terminate may have removed the mixer after m_ApiLock was released above, so it is tested
    // again under its own lock.
    if (!m_Mixer) return false;
    m_Mixer->Mix(frames, frameCount);
    return true;
}

Result SoundEngineImpl::AddStreamVoice(std::shared_ptr<StreamVoice> voice)
{
    if (!voice) return kResultInvalidParameter;
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    MixCommand command = MakeCommand(MixCommand::Kind::kAddStream, kAllGameObjects);
    command.m_Stream = std::move(voice);
    QueueCommand(std::move(command));
    return kResultSuccess;
}

Result SoundEngineImpl::RemoveStreamVoice(std::shared_ptr<StreamVoice> voice)
{
    if (!voice) return kResultInvalidParameter;
    std::lock_guard lock(m_ApiLock);
    if (!m_FlgInitialized.load()) return kResultNotInitialized;
    MixCommand command = MakeCommand(MixCommand::Kind::kRemoveStream, kAllGameObjects);
    // The command shares ownership, so the voice lives at least until the removal has been
    // applied, even if the caller lets go at once.
    command.m_Stream = std::move(voice);
    QueueCommand(std::move(command));
    return kResultSuccess;
}

int SoundEngineImpl::GetSampleRate()
{
    std::lock_guard lock(m_ApiLock);
    return m_FlgInitialized.load() ? m_Settings.m_SampleRate : 0;
}

// The output calls this with the pointer Initialize gave to Open. It takes only m_MixLock, so game
// calls that hold m_ApiLock do not delay the audio.
void SoundEngineImpl::MixFromDevice(void* self, float* frames, std::size_t frameCount)
{
    auto& engine = *static_cast<SoundEngineImpl*>(self);
    std::lock_guard lock(engine.m_MixLock);
    if (engine.m_Mixer) {
        engine.m_Mixer->Mix(frames, frameCount);
    } else {
        // Without a mixer the buffer still has to be filled, or the device would play whatever it
        // contained. The count is in samples: 512 stereo frames are 1024 floats.
        std::fill(frames, frames + frameCount * kOutputChannels, 0.0f);
    }
}

} // namespace middleware::sound
