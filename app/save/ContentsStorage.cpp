/*
 * Runs the program's remote-storage requests one at a time as a small state machine. A request is
 * refused unless the storage is idle; an accepted load, save or listing marks it busy, and
 * end-of-frame events then carry the step through finish, release and done to idle. Saves and
 * listings do their storage work inside the request call, loads at the first event after it. The
 * outcome is held in m_RequestResult until ClearRequest files it under the request's id, while
 * m_LastResult serves callers that keep no id. The two gates at the end add the automatic-saving
 * condition in front.
 */
#include "app/save/ContentsStorage.h"

#include <limits>
#include <span>

#include "app/core/Renderer.h"
#include "app/save/CoinIndicator.h"
#include "app/save/SaveFileList.h"
#include "app/io/SaveScrambler.h"
#include "app/save/StorageStatus.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdLogCategories.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

// The storage's own failure lines go to the debug log's storage category:
// a load fails on every first start (no file yet), and a failed write is
// told with its reason by the storage client.
void LogStorageFault(const char* text) { halde::DebugLogPrintfCategory("%s", halde::kLogCategoryStorage, text); }

// The client takes sizes as signed 32-bit numbers. 2147483647 still passes; 2147483648 would turn
// negative in the casts that follow this check, so it is turned down here.
bool FitsClientSize(std::uint32_t size) noexcept
{
    return size <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
}

} // namespace

ContentsStorage& ContentsStorage::GetInstance()
{
    static ContentsStorage instance(Renderer::GetInstance(), middleware::client::Client::GetInstance().Storage(),
                                    SaveScrambler::GetProgramScrambler());
    return instance;
}

// The storage and the scrambler are held by reference, so both must outlive this object.
ContentsStorage::ContentsStorage(Renderer& renderer, middleware::client::ClientStorage& storage,
                                 const SaveScrambler& scrambler)
    : m_Storage(storage), m_Scrambler(scrambler)
{
    // The member initializers have already left the storage idle, so an event that arrives right
    // after joining finds m_FlgBusy false and does nothing.
    JoinRendererList(renderer, Renderer::kHookEndOfFrame);
}

// ---------------------------------------------------------------------------
// Requests

// The refused caller reads the last result next (directly, or as the
// scripts' storage status): it names the refusal, and the pending request's
// own outcome, kept with its id, does not overwrite it.
void ContentsStorage::Refuse(const char* operation, std::string_view name)
{
    // A string_view need not end in a null character, so the name is printed with an explicit
    // length.
    halde::DebugLogPrintf("> ContentsStorage: %s: \"%.*s\" refused, a request is pending\n", operation,
                          static_cast<int>(name.size()), name.data());
    m_LastResult = kStorageResultBusy;
    m_FlgRefusedSinceAccepted = true;
}

// Example: a load is accepted (last result success), a save is refused meanwhile (last result
// busy), then the load fails. The failure goes into m_RequestResult alone, so GetLastResult still
// answers busy, and the failure is found through the load's id.
void ContentsStorage::SetRequestResult(std::int32_t result)
{
    m_RequestResult = result;
    if (!m_FlgRefusedSinceAccepted) m_LastResult = result;
}

ContentsStorage::RequestId ContentsStorage::BeginRequest(std::string_view name, std::uint8_t* buffer,
                                                         std::uint32_t size, Step step)
{
    m_LastResult = kStorageResultSuccess;
    // Requests begin only from idle, where m_RequestId is already kNoRequest, so this call files
    // no result. It has to come before the assignments below, which it would otherwise wipe out.
    ClearRequest();
    // Success is assumed from the start; LoadData and SaveData only ever report a failure.
    m_RequestResult = kStorageResultSuccess;
    m_FlgRefusedSinceAccepted = false;
    m_Buffer = buffer;
    m_Size = size;
    m_Name = name;
    m_FlgIOPending = true;
    m_Step = step;
    m_FlgBusy = true;
    // Ids wrap after four billion requests; 0 stays "no request".
    if (++m_LastRequestId == kNoRequest) ++m_LastRequestId;
    m_RequestId = m_LastRequestId;
    return m_RequestId;
}

// True means accepted, not written: a failed write still answers true and shows up in the
// request's result. The buffer is used only during this call, because SaveData scrambles and
// writes it before returning and the later steps do not touch it.
bool ContentsStorage::RequestSave(std::string_view name, std::string_view /*title*/, std::uint8_t* buffer,
                                  std::uint32_t size, RequestId* id)
{
    if (id) *id = kNoRequest;
    if (!IsIdle()) {
        Refuse("RequestSave", name);
        return false;
    }
    const RequestId accepted = BeginRequest(name, buffer, size, kStepSave);
    if (id) *id = accepted;
    SaveData();
    return true;
}

// Only records the request. The buffer is filled by LoadData at the next event, so its contents
// mean nothing until the request is done.
bool ContentsStorage::RequestLoad(std::string_view name, std::uint8_t* buffer, std::uint32_t size, RequestId* id)
{
    if (id) *id = kNoRequest;
    if (!IsIdle()) {
        Refuse("RequestLoad", name);
        return false;
    }
    const RequestId accepted = BeginRequest(name, buffer, size, kStepLoad);
    if (id) *id = accepted;
    return true;
}

bool ContentsStorage::DeleteContents(std::string_view name)
{
    if (!IsIdle()) {
        Refuse("DeleteContents", name);
        return false;
    }
    m_LastResult = kStorageResultSuccess;
    m_FlgRefusedSinceAccepted = false;
    // Nothing is pending here, so no result is filed. A deletion has no id and never turns the
    // storage busy; its outcome is the return value and m_LastResult.
    ClearRequest();
    const std::string path = m_PathPrefix + std::string(name);
    if (m_Storage.FileDelete(path)) return true;
    LogStorageFault("Occurred Error in DeleteContents()\n"
                    "SteamRemoteStorage()->FileDelete() failed. Perhaps filename is invalid.\n");
    m_LastResult = kStorageResultFailed;
    return false;
}

bool ContentsStorage::RequestEnumerate(std::string_view directory, SaveFileList& list, std::string_view pattern)
{
    if (!IsIdle()) {
        Refuse("RequestEnumerate", directory);
        return false;
    }
    // A listing keeps the previous request's result.
    ClearRequest();
    m_List = &list;
    m_Pattern = pattern;
    const std::string search = std::string(directory) + "\\*.*";
    // The search text ends in "\*.*" whatever the directory is, so the name kept is "*.*".
    m_Name = search.substr(search.rfind('\\') + 1);
    m_FlgIOPending = true;
    m_Step = kStepEnumerate;
    Enumerate();
    m_Step = kStepFinish;
    m_FlgBusy = true;
    return true;
}

bool ContentsStorage::IsStored(std::string_view name) const
{
    const std::string path = m_PathPrefix + std::string(name);
    // Either value is enough, so an empty file that has a timestamp still counts as stored.
    return m_Storage.GetFileTimestamp(path) != 0 || m_Storage.GetFileSize(path) != 0;
}

std::string ContentsStorage::FindReadFault(std::string_view name) const
{
    return m_Storage.FindReadFault(m_PathPrefix + std::string(name));
}

bool ContentsStorage::KeepDamagedCopy(std::string_view name) const
{
    const std::string path = m_PathPrefix + std::string(name);
    return m_Storage.FileCopy(path, path + kDamagedSuffix, kMaxDamagedCopySize);
}

std::string ContentsStorage::GetShownPath(std::string_view name) const
{
    std::string path = m_PathPrefix + std::string(name);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

ContentsStorage::RequestState ContentsStorage::GetRequestResult(RequestId id, std::int32_t& result) const noexcept
{
    // Unused places in m_Completed carry id 0 as well; without this check kNoRequest would match
    // one of them and be answered as done. The result argument is written only for kDone.
    if (id == kNoRequest) return RequestState::kUnknown;
    if (m_FlgBusy && id == m_RequestId) return RequestState::kPending;
    for (const CompletedRequest& completed : m_Completed) {
        if (completed.m_Id == id) {
            result = completed.m_Result;
            return RequestState::kDone;
        }
    }
    return RequestState::kUnknown;
}

// ---------------------------------------------------------------------------
// Steps

void ContentsStorage::OnRendererEvent(int /*code*/)
{
    if (!m_FlgBusy) return;
    switch (m_Step) {
    case kStepLoad:
        LoadData();
        // LoadData never moves the step itself, so a failed read passes through the same remaining
        // steps as a good one.
        m_Step = kStepFinish;
        break;
    case kStepSave:
        SaveData();
        break;
    case kStepEnumerate:
        Enumerate();
        m_Step = kStepFinish;
        break;
    case kStepFinish:
        // Reads and writes are whole-file calls that have finished already;
        // the step stays so that every request takes the same frames.
        m_Step = kStepRelease;
        break;
    case kStepRelease:
        // I/O pending ends one event before busy does: the storage still refuses requests until
        // the done step has cleared this one.
        m_FlgIOPending = false;
        m_Step = kStepDone;
        break;
    case kStepDone: ClearRequest(); break;
    default:
        LogStorageFault("Occurred Error in HandleEvent\n");
        ClearRequest();
        break;
    }
}

// Ends because every event moves the step on or clears the request. A load that has just been
// accepted takes four passes (read, finish, release, done), a save or listing three.
void ContentsStorage::FinishRequestNow()
{
    while (m_FlgBusy) OnRendererEvent(Renderer::kHookEndOfFrame);
}

std::string ContentsStorage::MakePath() const { return m_PathPrefix + m_Name; }

void ContentsStorage::LoadData()
{
    if (m_Step != kStepLoad) return;
    const std::string path = MakePath();
    bool read = false;
    const std::int32_t fileSize = m_Storage.GetFileSize(path);
    // The range check comes before the cast: a size of 4294967295 would become -1 and could equal
    // a negative answer from the client. A request for 0 bytes fails as well, whatever is stored.
    if (m_Size == 0 || !FitsClientSize(m_Size) || fileSize != static_cast<std::int32_t>(m_Size)) {
        // A file of another size is not the file that was asked for: a
        // shorter one would leave the end of the buffer stale, a longer one
        // would be cut.
        if (fileSize > 0) {
            halde::DebugLogPrintf("> ContentsStorage: LoadData: \"%s\" has %d bytes, %u expected; not read\n",
                                  path.c_str(), fileSize, m_Size);
        }
    } else {
        const auto size = static_cast<std::int32_t>(m_Size);
        // A short read counts as a failure, so the buffer is never unscrambled from partial data.
        read = m_Storage.FileRead(path, m_Buffer, size) == size;
    }
    if (read) {
        Scramble(false);
        return;
    }
    LogStorageFault("Occurred Error in LoadData()\n"
                    "SteamRemoteStorage()->FileRead() failed. Quota reached or file not found.\n");
    SetRequestResult(kStorageResultFailed);
}

void ContentsStorage::SaveData()
{
    if (m_Step != kStepSave) return;
    Scramble(true);
    // A size the client cannot take skips the write and is reported like a failed one. Scrambling
    // has to come first, since the bytes are written straight from the buffer.
    const bool written = FitsClientSize(m_Size) &&
                         m_Storage.FileWrite(MakePath(), m_Buffer, static_cast<std::int32_t>(m_Size));
    if (!written) {
        LogStorageFault("Occurred Error in SaveData()\n"
                        "SteamRemoteStorage()->FileWrite() failed. Quota reached or filename is invalid.\n");
        SetRequestResult(kStorageResultFailed);
    }
    // Set after a failure too, so the request still runs to its end and its result is filed under
    // its id.
    m_Step = kStepFinish;
    m_FlgBusy = true;
}

void ContentsStorage::Enumerate()
{
    if (!m_List) return;
    const std::int32_t count = m_Storage.GetFileCount();
    for (std::int32_t i = 0; i < count; ++i) {
        SaveFileEntry entry;
        entry.m_FileName = m_Storage.GetFileNameAndSize(i, entry.m_FileSize);
        entry.m_TimeStamp = m_Storage.GetFileTimestamp(entry.m_FileName);
        m_List->Append(std::move(entry));
    }
}

void ContentsStorage::Scramble(bool saving)
{
    if (!m_Buffer || m_Size == 0) return;
    const std::span<std::uint8_t> bytes(m_Buffer, m_Size);
    if (saving) {
        m_Scrambler.Scramble(bytes);
    } else {
        // The scrambler gets the name as the caller gave it, without the folder prefix.
        m_Scrambler.Unscramble(bytes, m_Name);
    }
}

void ContentsStorage::ClearRequest()
{
    // The result is filed before the fields are reset. m_Completed is a ring of eight: after place
    // 7 the index returns to 0, so a ninth result replaces the oldest, whose id then answers
    // kUnknown.
    if (m_RequestId != kNoRequest) {
        m_Completed[m_NextCompleted] = {m_RequestId, m_RequestResult};
        m_NextCompleted = (m_NextCompleted + 1) % kCompletedHistory;
        m_RequestId = kNoRequest;
    }
    m_FlgBusy = false;
    m_FlgIOPending = false;
    m_Buffer = nullptr;
    m_Size = 0;
    m_Name.clear();
    m_Step = kStepIdle;
}

// ---------------------------------------------------------------------------
// Gates

ContentsStorage::RequestId SaveToStorage(std::uint8_t* buffer, std::uint32_t size, std::string_view name,
                                         std::string_view title, ContentsStorage::RequestId* id)
{
    // Stays kNoRequest when automatic saving is off. The storage is not called then, so its last
    // result still belongs to an earlier request; the id is what tells the two apart.
    ContentsStorage::RequestId accepted = ContentsStorage::kNoRequest;
    if (CoinIndicator::GetInstance().IsAutoSave()) {
        ContentsStorage::GetInstance().RequestSave(name, title, buffer, size, &accepted);
    }
    if (id) *id = accepted;
    return accepted;
}

ContentsStorage::RequestId LoadFromStorage(std::uint8_t* buffer, std::uint32_t size, std::string_view name,
                                           ContentsStorage::RequestId* id)
{
    // As in SaveToStorage, kNoRequest covers both a refusal and automatic saving being off; the
    // buffer is left untouched in either case.
    ContentsStorage::RequestId accepted = ContentsStorage::kNoRequest;
    if (CoinIndicator::GetInstance().IsAutoSave()) {
        ContentsStorage::GetInstance().RequestLoad(name, buffer, size, &accepted);
    }
    if (id) *id = accepted;
    return accepted;
}

} // namespace application
