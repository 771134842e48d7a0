/*
 * Moves the owner settings between memory and a fixed-size record file, one asynchronous request
 * at a time. Save turns a map into a file image and Load prepares an empty buffer; both hand it to
 * the contents storage and return at once. The end-of-frame hook then polls that request by its
 * id, checks and applies loaded bytes, and frees the buffer. Start-up takes a shorter path that
 * finishes the read on the spot and takes only two display values from it. Busy flag, buffer and
 * request id are shared by all these paths, so each accepted request must pass through EndRequest
 * before another can start.
 */
#include "app/save/ProfileStorage.h"

#include <algorithm>
#include <cstring>

#include "app/core/Renderer.h"
#include "app/input/ControllerSettings.h"
#include "app/input/KeyValueMap.h"
#include "app/save/OwnerSetting.h"
#include "app/save/ProfileKeys.h"
#include "app/save/StorageStatus.h"
#include "halde/HdDebuggerLog.h"

namespace application {

namespace {

constexpr std::size_t kRecordSize = KeyValueMap::kRecordSize;
constexpr std::size_t kNameSize = KeyValueMap::kNameSize;
constexpr char kDisplayModeKey[] = "displayMode";
constexpr char kResolutionKey[] = "Resolution";
// 114,688 / 24 gives 4,778 slots with 16 bytes left over. Should the key list outgrow that, the
// build stops here instead of MakeImage dropping settings at run time.
static_assert(ProfileKeys::kKeyCount <= ProfileStorage::kRecordSlotCount);

// Builds the value byte by byte, lowest first, so the result depends neither on the host's byte
// order nor on the record's alignment. Value bytes 80 02 00 00 give 0x280 = 640, and FF FF FF FF
// gives -1.
std::int32_t ReadValue(const std::uint8_t* record)
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t{record[kNameSize + i]} << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// The record's name is exactly key (terminated within its 20 bytes).
bool HasName(const std::uint8_t* record, const char* key)
{
    // The check for the NUL behind the name rejects longer names that merely begin with key. The
    // key must be shorter than the name field, or that check would read into the value.
    const std::size_t length = std::strlen(key);
    return std::memcmp(record, key, length) == 0 && record[length] == 0;
}

} // namespace

ProfileStorage& ProfileStorage::GetInstance()
{
    static ProfileStorage instance(Renderer::GetInstance(), ContentsStorage::GetInstance(), OwnerSetting::GetInstance(),
                                   ControllerSettings::GetInstance());
    return instance;
}

// Joining the hook list is what lets requests complete: without the end-of-frame call, an accepted
// Save or Load would stay busy until something else ended it.
ProfileStorage::ProfileStorage(Renderer& renderer, ContentsStorage& contents, OwnerSetting& settings,
                               ControllerSettings& controllerSettings)
    : m_Contents(contents), m_Settings(settings), m_ControllerSettings(controllerSettings)
{
    JoinRendererList(renderer, Renderer::kHookEndOfFrame);
}

// ---------------------------------------------------------------------------
// Requests

bool ProfileStorage::Save(const KeyValueMap& map)
{
    if (m_FlgBusy) return false;
    // Only another Load clears this flag, so saving stays blocked until a later attempt to read
    // the file no longer finds a read fault.
    if (m_FlgUnreadable) {
        halde::DebugLogPrintf("> ProfileStorage: %s could not be read; the settings are not saved over it\n",
                              m_Contents.GetShownPath(kFileName).c_str());
        return false;
    }
    // The file written now replaces a damaged or missing one.
    m_FlgDamageReported = false;
    m_FlgMissingReported = false;
    m_FlgBusy = true;
    m_Result = kStorageResultSuccess;
    m_FileBuffer = MakeImage(map);
    // The image sits in a member because the request outlives this call; the buffer is kept until
    // EndRequest. A refused request is undone at once, otherwise the object would stay busy with
    // nothing to wait for.
    if (!m_Contents.RequestSave(kFileName, "", m_FileBuffer.data(), kFileSize, &m_RequestId)) {
        EndRequest();
        return false;
    }
    return true;
}

bool ProfileStorage::Load()
{
    if (m_FlgBusy) return false;
    // Each load judges the file afresh; ReportUnreadProfile sets the flag again if the file still
    // cannot be read.
    m_FlgUnreadable = false;
    m_FlgBusy = true;
    m_Result = kStorageResultSuccess;
    // The buffer needs its full size before the request, since the storage fills it through the
    // raw pointer. It must not be resized while the request is pending.
    m_FileBuffer.assign(kFileSize, 0);
    if (!m_Contents.RequestLoad(kFileName, m_FileBuffer.data(), kFileSize, &m_RequestId)) {
        EndRequest();
        return false;
    }
    // Tells the frame hook that the finished request was a load. A save leaves this false, so its
    // buffer is never applied to the settings.
    m_FlgLoadPending = true;
    return true;
}

void ProfileStorage::OnRendererEvent(int /*code*/)
{
    if (!m_FlgBusy) return;
    // The result of this request, not the storage's latest: a request that
    // the storage refused meanwhile must not turn a good load into a failed
    // one.
    switch (m_Contents.GetRequestResult(m_RequestId, m_Result)) {
    case ContentsStorage::RequestState::kPending: return;
    case ContentsStorage::RequestState::kDone: break;
    case ContentsStorage::RequestState::kUnknown:
        halde::DebugLogPrintf("> ProfileStorage: the storage lost request %u\n", m_RequestId);
        m_Result = kStorageResultFailed;
        break;
    }
    // Exactly one of these two lines acts on a finished load, since applying the data does not
    // change m_Result. Damaged contents in a successful read are handled inside ApplyLoadedData.
    // Both must come before EndRequest, which frees the buffer and resets the result and the
    // pending flag.
    if (m_FlgLoadPending && m_Result == kStorageResultSuccess) ApplyLoadedData(m_FileBuffer.data(), m_FileBuffer.size());
    if (m_FlgLoadPending && m_Result != kStorageResultSuccess) ReportUnreadProfile();
    EndRequest();
}

void ProfileStorage::EndRequest()
{
    // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
    // The flags for unreadable, damaged and missing files are left alone, because they must
    // outlast the request.
    std::vector<std::uint8_t>().swap(m_FileBuffer);
    m_FlgBusy = false;
    m_Result = kStorageResultSuccess;
    m_FlgLoadPending = false;
    m_RequestId = ContentsStorage::kNoRequest;
}

// ---------------------------------------------------------------------------
// Start-up

bool ProfileStorage::PreloadDisplaySettings(bool& found)
{
    // When the request is refused, the method returns before touching the display settings or the
    // bindings.
    found = false;
    if (!Load()) return false;
    // Starting from the current values means that a name missing from the file, or a file that
    // fails the check, leaves the setting as it was.
    std::uint32_t displayMode = m_Settings.GetDisplayMode();
    std::int32_t resolution = m_Settings.GetResolution();

    m_ControllerSettings.SetKeyboardBindings(0, ControllerSettings::kDefaultKeysPlayer1);
    m_ControllerSettings.SetKeyboardBindings(1, ControllerSettings::kDefaultKeysPlayer2);
    for (int slot = 0; slot < ControllerSettings::kSlotCount; ++slot) {
        m_ControllerSettings.SetPadBindings(slot, ControllerSettings::kDefaultDirectInputPad);
    }

    // No frame hook runs yet to complete the request, so it is finished here and its result read
    // directly. ApplyLoadedData is not called: only the two display values are taken, and the
    // other owner settings wait for a normal Load.
    m_Contents.FinishRequestNow();
    // Starts as a failure, so that only a result actually delivered by the storage can count as
    // success.
    std::int32_t result = kStorageResultFailed;
    if (m_Contents.GetRequestResult(m_RequestId, result) == ContentsStorage::RequestState::kDone &&
        result == kStorageResultSuccess) {
        std::string fault;
        if (CheckImage(m_FileBuffer.data(), m_FileBuffer.size(), fault)) {
            FindDisplaySettings(m_FileBuffer.data(), m_FileBuffer.size(), displayMode, resolution);
            found = true;
        } else {
            ReportDamagedProfile(fault);
        }
    } else {
        ReportUnreadProfile();
    }

    // The values go to the display device before any validation pass runs:
    // bring these two into range here.
    m_Settings.SetDisplayMode(displayMode);
    m_Settings.SetResolution(resolution);
    m_Settings.ValidateDisplaySettings();

    std::fill(m_FileBuffer.begin(), m_FileBuffer.end(), 0);
    EndRequest();
    return true;
}

void ProfileStorage::FindDisplaySettings(const std::uint8_t* records, std::size_t size, std::uint32_t& displayMode,
                                         std::int32_t& resolution)
{
    if (!records) return;
    // For a full file, count is 4,778 and lowest is 2,389, so records 4,777 down to 2,389 are
    // examined. The test compares index before decrementing it, which includes record lowest and
    // lets size 0 end at once. Should a name occur twice, the one nearest the end wins, and the
    // scan stops as soon as both are found.
    const std::size_t count = size / kRecordSize;
    const std::size_t lowest = size / (2 * kRecordSize);
    bool foundMode = false;
    bool foundResolution = false;
    for (std::size_t index = count; index-- > lowest && !(foundMode && foundResolution);) {
        const std::uint8_t* record = records + index * kRecordSize;
        if (!foundMode && HasName(record, kDisplayModeKey)) {
            displayMode = static_cast<std::uint32_t>(ReadValue(record));
            foundMode = true;
        } else if (!foundResolution && HasName(record, kResolutionKey)) {
            resolution = ReadValue(record);
            foundResolution = true;
        }
    }
}

// ---------------------------------------------------------------------------
// Damaged and missing files

// A damaged profile is kept beside the file the defaults go to, so that the
// user's settings can still be looked at or mended. One line per file until
// the next save.
void ProfileStorage::ReportDamagedProfile(const std::string& fault)
{
    // Also guards the copy: start-up and a later load may both meet the same damaged file, but
    // only the first report keeps a copy and logs it.
    if (m_FlgDamageReported) return;
    m_FlgDamageReported = true;
    const std::string shown = m_Contents.GetShownPath(kFileName);
    if (m_Contents.KeepDamagedCopy(kFileName)) {
        halde::DebugLogPrintf("> ProfileStorage: %s is damaged (%s); kept as %s%s, default settings used\n",
                              shown.c_str(), fault.c_str(), shown.c_str(), ContentsStorage::kDamagedSuffix);
    } else {
        halde::DebugLogPrintf("> ProfileStorage: %s is damaged (%s); default settings used\n", shown.c_str(),
                              fault.c_str());
    }
}

// A load that failed: the file is missing (a first start) or could not be
// read as a profile (of another size), which makes it damaged.
void ProfileStorage::ReportUnreadProfile()
{
    // The order of the three cases matters. A file with a read fault must be caught before the
    // IsStored test, or it would be taken for a damaged one and a later save could replace it. The
    // flag is set ahead of the once-only log check, so repeated failures still block saving
    // silently.
    if (const std::string fault = m_Contents.FindReadFault(kFileName); !fault.empty()) {
        m_FlgUnreadable = true;
        if (m_FlgUnreadableReported) return;
        m_FlgUnreadableReported = true;
        halde::DebugLogPrintf("> ProfileStorage: cannot read %s: %s; defaults used\n",
                              m_Contents.GetShownPath(kFileName).c_str(), fault.c_str());
        return;
    }
    // The file exists and shows no read fault, yet the load failed, so its size is taken to be
    // wrong.
    if (m_Contents.IsStored(kFileName)) {
        ReportDamagedProfile("not a file of " + std::to_string(kFileSize) + " bytes");
        return;
    }
    if (m_FlgMissingReported) return;
    m_FlgMissingReported = true;
    halde::DebugLogPrintf("> ProfileStorage: no profile yet, defaults used\n");
}

// ---------------------------------------------------------------------------
// Records

void ProfileStorage::ApplyLoadedData(const std::uint8_t* records, std::size_t size)
{
    // Records enter the map only after the whole image has passed the check. A damaged image
    // therefore leaves the map empty instead of half filled, and Read treats every key as missing.
    KeyValueMap map;
    std::string fault;
    if (CheckImage(records, size, fault)) {
        KeyValueMap::LoadRecords(map, records, size);
    } else {
        ReportDamagedProfile(fault);
    }
    ProfileKeys::Read(map, m_Settings);
    // Well-formed records can still hold values out of range, so validation has to follow Read.
    m_Settings.Validate();
}

std::vector<std::uint8_t> ProfileStorage::MakeImage(const KeyValueMap& map)
{
    // This only logs; the cut itself is made by the resize below.
    if (map.GetSize() > kRecordSlotCount) {
        halde::DebugLogPrintf("> ProfileStorage: %zu settings records, room for %zu; the rest are not saved\n",
                              map.GetSize(), kRecordSlotCount);
    }
    std::vector<std::uint8_t> image(kFileSize, 0);
    // The writer's end record lands behind the file's bytes and is cut off
    // with them: the file has no end record.
    KeyValueMap::SaveRecords(map, image);
    image.resize(kFileSize);
    return image;
}

bool ProfileStorage::CheckImage(const std::uint8_t* records, std::size_t size, std::string& fault)
{
    return KeyValueMap::CheckRecords(records, size, fault);
}

} // namespace application
