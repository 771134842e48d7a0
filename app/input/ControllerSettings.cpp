/*
 * Keeps the names and key bindings of two keyboard slots and two pad slots, and stores the
 * bindings in one scrambled file of named records. RequestLoad and RequestSave only set a step;
 * the renderer's end-of-frame event then carries the request on, one step per event, until the
 * busy flag falls. A load that had to put in defaults goes on to a save. One mutex guards the
 * slots, the request state and the file buffer: the public methods take it, and the private
 * helpers count on their caller holding it.
 */
#include "app/input/ControllerSettings.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "app/core/Renderer.h"
#include "app/input/ControllerTypeQuery.h"
#include "app/input/KeyValueMap.h"
#include "app/input/KeyboardKeyName.h"
#include "app/input/PadButtonName.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdLogCategories.h"
#include "middleware/client/Client.h"

namespace application {

namespace {

using C = InputRootConstants;

// A stored keyboard set must bind these, or it is replaced by the defaults:
// the four directions, start, light kick and heavy kick.
constexpr int kRequiredKeyboardBindings[] = {C::kBindingUp,    C::kBindingDown,      C::kBindingLeft,
                                             C::kBindingRight, C::kBindingStart,     C::kBindingLightKick,
                                             C::kBindingHeavyKick};

struct ControllerTypeName {
    int m_Type;
    const char16_t* m_Name;
};

// A type that is not listed here falls back to the slot's own name in MakeSteamInputName.
constexpr ControllerTypeName kControllerTypeNames[] = {
    {ControllerTypeQuery::kTypeSteamController, u"Steam Controller"},
    {ControllerTypeQuery::kTypeXbox360Controller, u"Xbox 360 Controller"},
    {ControllerTypeQuery::kTypeXboxOneController, u"Xbox One Controller"},
    {ControllerTypeQuery::kTypeGenericDirectInput, u"Direct Input"},
    {ControllerTypeQuery::kTypePS4Controller, u"PS4 Controller"},
    {ControllerTypeQuery::kTypeSwitchProController, u"Switch Pro Controller"},
    {ControllerTypeQuery::kTypePS5Controller, u"PS5 Controller"},
};

// The storage's own failure lines; the player is told of an unreadable or
// unwritable file by the lines that name it.
void LogStorageFault(const char* text) { halde::DebugLogPrintfCategory("%s", halde::kLogCategoryStorage, text); }

middleware::client::ClientStorage& GetStorage() { return middleware::client::Client::GetInstance().Storage(); }

bool IsPadKind(int kind) { return kind == C::kDeviceKindDirectInputPad || kind == C::kDeviceKindXInputPad; }

// The empty name makes loading and saving pass over the slot. m_SteamInputIndex is left to the
// caller, and RegisterDevice does not refill the bindings, so a returning device has none until
// defaults, a load or a setter supplies them.
void ClearSlot(ControllerSettings::DeviceSlot& slot)
{
    slot.m_Kind = C::kDeviceKindNone;
    slot.m_Index = -1;
    slot.m_Name.clear();
    slot.m_Bindings.fill(0);
}

} // namespace

ControllerSettings& ControllerSettings::GetInstance()
{
    static ControllerSettings instance(Renderer::GetInstance(), SaveScrambler::GetProgramScrambler());
    return instance;
}

// The slots start with default bindings but without a name, so they take no part in loading or
// saving until a device is registered. The type query starts as the "none" object, which lets the
// other methods call it without a null check.
ControllerSettings::ControllerSettings(Renderer& renderer, const SaveScrambler& scrambler)
    : m_Scrambler(scrambler), m_TypeQuery(&ControllerTypeQuery::GetNone())
{
    m_KeyboardSlots[0].m_Bindings = kDefaultKeysPlayer1;
    m_KeyboardSlots[1].m_Bindings = kDefaultKeysPlayer2;
    for (DeviceSlot& slot : m_PadSlots) slot.m_Bindings = kDefaultDirectInputPad;
    JoinRendererList(renderer, Renderer::kHookEndOfFrame);
}

// ---------------------------------------------------------------------------
// Devices

ControllerSettings::DeviceSlot* ControllerSettings::FindKeyboardSlot(int index) noexcept
{
    // An index outside the slots gives null, which callers taking an index from outside must test.
    return index >= 0 && index < kSlotCount ? &m_KeyboardSlots[static_cast<std::size_t>(index)] : nullptr;
}

ControllerSettings::DeviceSlot* ControllerSettings::FindPadSlot(int index) noexcept
{
    return index >= 0 && index < kSlotCount ? &m_PadSlots[static_cast<std::size_t>(index)] : nullptr;
}

// A keyboard fills both keyboard slots whatever index is passed, because the two players share it
// with a binding set each. A pad fills only the slot of its index, and any other kind changes
// nothing. The bindings are left as they are.
void ControllerSettings::RegisterDevice(int kind, int index, std::u16string_view name)
{
    std::lock_guard lock(m_Mutex);
    if (kind == C::kDeviceKindKeyboard) {
        for (int i = 0; i < kSlotCount; ++i) {
            DeviceSlot& slot = m_KeyboardSlots[static_cast<std::size_t>(i)];
            slot.m_Kind = kind;
            slot.m_Name = name;
            slot.m_Index = i;
            slot.m_SteamInputIndex = -1;
        }
    } else if (IsPadKind(kind)) {
        DeviceSlot* slot = FindPadSlot(index);
        if (!slot) {
            halde::DebugLogPrintf("> ControllerSettings: RegisterDevice: no pad slot %d\n", index);
            return;
        }
        slot->m_Kind = kind;
        slot->m_Name = name;
        slot->m_Index = index;
        // A gamepad index left from the slot's previous pad (a slot emptied
        // by SwapPadSlots keeps one) would name this pad after that one.
        slot->m_SteamInputIndex = -1;
        // Must follow the storing of the name: a controller of an unlisted type keeps the name
        // given here.
        FindSteamInputIndex(index);
    } else {
        return;
    }
    // Only a device at index 0 asks for new menu icons, and only after LoadData has found a stored
    // file.
    if (m_FlgFileRead && index == 0) m_FlgMenuIconsUpdatePending = true;
}

// The first gamepad index with a controller that the other pad slot does not
// hold names the pad.
void ControllerSettings::FindSteamInputIndex(int index)
{
    // The caller has checked the index. Taking 1 - index as the other slot holds only while there
    // are exactly two.
    DeviceSlot& slot = *FindPadSlot(index);
    const DeviceSlot& other = *FindPadSlot(1 - index);
    m_TypeQuery->RunFrame();
    for (int gamepad = 0; gamepad < ControllerTypeQuery::kGamepadIndexCount; ++gamepad) {
        // If slot 0 holds gamepad 0, slot 1 passes over it and takes gamepad 1, provided a
        // controller answers there. An other slot at -1 blocks no gamepad. When none is found, the
        // slot keeps -1 and its registered name.
        if (m_TypeQuery->GetControllerForGamepadIndex(gamepad) != 0 && other.m_SteamInputIndex != gamepad) {
            slot.m_SteamInputIndex = gamepad;
            slot.m_Name = MakeSteamInputName(index);
            return;
        }
    }
}

void ControllerSettings::UnregisterDevice(int kind, int index)
{
    std::lock_guard lock(m_Mutex);
    if (kind == C::kDeviceKindKeyboard) {
        // Both slots go together, as RegisterDevice filled them together.
        for (DeviceSlot& slot : m_KeyboardSlots) ClearSlot(slot);
        return;
    }
    if (!IsPadKind(kind)) return;
    if (DeviceSlot* slot = FindPadSlot(index)) {
        ClearSlot(*slot);
        slot->m_SteamInputIndex = -1;
    }
    // Losing one pad of two leaves the icons alone; they are due for an update once neither slot
    // holds a pad.
    if (m_PadSlots[0].m_Kind == C::kDeviceKindNone && m_PadSlots[1].m_Kind == C::kDeviceKindNone) {
        m_FlgMenuIconsUpdatePending = true;
    }
}

void ControllerSettings::SwapPadSlots()
{
    std::lock_guard lock(m_Mutex);
    DeviceSlot& first = m_PadSlots[0];
    DeviceSlot& second = m_PadSlots[1];
    std::swap(first.m_Kind, second.m_Kind);
    std::swap(first.m_Name, second.m_Name);
    std::swap(first.m_Bindings, second.m_Bindings);
    // The index tells the slot's place, not the pad, so it stays behind while kind, name and
    // bindings change sides. An empty slot also carries its place after a swap instead of -1.
    first.m_Index = 0;
    second.m_Index = 1;
    m_TypeQuery->RunFrame();
    for (int gamepad = 0; gamepad < ControllerTypeQuery::kGamepadIndexCount; ++gamepad) {
        if (m_TypeQuery->GetControllerForGamepadIndex(gamepad) != 0) {
            first.m_SteamInputIndex = gamepad;
            break;
        }
    }
}

void ControllerSettings::SetDefaultBindings(int kind, int index)
{
    std::lock_guard lock(m_Mutex);
    ApplyDefaultBindings(kind, index);
}

// Does the work of SetDefaultBindings without locking, because ApplyLoadedData calls it with the
// mutex already held. A kind that is neither keyboard nor pad, or an index out of range, changes
// nothing.
void ControllerSettings::ApplyDefaultBindings(int kind, int index)
{
    if (kind == C::kDeviceKindKeyboard) {
        if (DeviceSlot* slot = FindKeyboardSlot(index)) {
            slot->m_Bindings = index == 0 ? kDefaultKeysPlayer1 : kDefaultKeysPlayer2;
        }
    } else if (IsPadKind(kind)) {
        if (DeviceSlot* slot = FindPadSlot(index)) {
            slot->m_Bindings = kind == C::kDeviceKindXInputPad ? kDefaultXInputPad : kDefaultDirectInputPad;
        }
    }
}

// A DirectInput pad gets the name stored in its slot, while an XInput pad's name is worked out
// afresh from the type query. For an unknown kind or a bad slot the caller's string keeps its old
// content.
void ControllerSettings::GetDeviceName(int slotIndex, int kind, std::u16string& out)
{
    if (kind == C::kDeviceKindKeyboard) {
        out = u"Keyboard";
    } else if (kind == C::kDeviceKindDirectInputPad) {
        std::lock_guard lock(m_Mutex);
        if (const DeviceSlot* slot = FindPadSlot(slotIndex)) out = slot->m_Name;
    } else if (kind == C::kDeviceKindXInputPad) {
        // Called without the mutex, since GetSteamInputName takes it itself.
        GetSteamInputName(slotIndex, out);
    }
}

void ControllerSettings::GetSteamInputName(int padSlot, std::u16string& out)
{
    std::lock_guard lock(m_Mutex);
    if (!FindPadSlot(padSlot)) return;
    out = MakeSteamInputName(padSlot);
}

// Needs a valid slot number and the mutex held; GetSteamInputName and FindSteamInputIndex see to
// both.
std::u16string ControllerSettings::MakeSteamInputName(int padSlot)
{
    const DeviceSlot& slot = *FindPadSlot(padSlot);
    m_TypeQuery->RunFrame();
    const std::uint64_t handle = m_TypeQuery->GetControllerForGamepadIndex(slot.m_SteamInputIndex);
    // Handle 0 means that no controller answers at the slot's gamepad index, and the text then
    // falls back to the keyboard's.
    if (handle == 0) return u"Keyboard";
    const int type = m_TypeQuery->GetInputTypeForHandle(handle);
    for (const ControllerTypeName& entry : kControllerTypeNames) {
        if (entry.m_Type == type) return entry.m_Name;
    }
    return slot.m_Name;
}

// Returns a copy, so the caller keeps no reference into the slots after the lock is released. An
// index out of range gives a default slot, not an error.
ControllerSettings::DeviceSlot ControllerSettings::GetKeyboardSlot(int index) const
{
    std::lock_guard lock(m_Mutex);
    return index >= 0 && index < kSlotCount ? m_KeyboardSlots[static_cast<std::size_t>(index)] : DeviceSlot{};
}

ControllerSettings::DeviceSlot ControllerSettings::GetPadSlot(int index) const
{
    std::lock_guard lock(m_Mutex);
    return index >= 0 && index < kSlotCount ? m_PadSlots[static_cast<std::size_t>(index)] : DeviceSlot{};
}

ControllerSettings::BindingSet ControllerSettings::GetKeyboardBindings(int index) const
{
    std::lock_guard lock(m_Mutex);
    return index >= 0 && index < kSlotCount ? m_KeyboardSlots[static_cast<std::size_t>(index)].m_Bindings
                                            : BindingSet{};
}

ControllerSettings::BindingSet ControllerSettings::GetPadBindings(int index) const
{
    std::lock_guard lock(m_Mutex);
    return index >= 0 && index < kSlotCount ? m_PadSlots[static_cast<std::size_t>(index)].m_Bindings : BindingSet{};
}

void ControllerSettings::SetKeyboardBindings(int index, const BindingSet& bindings)
{
    std::lock_guard lock(m_Mutex);
    if (DeviceSlot* slot = FindKeyboardSlot(index)) slot->m_Bindings = bindings;
}

void ControllerSettings::SetPadBindings(int index, const BindingSet& bindings)
{
    std::lock_guard lock(m_Mutex);
    if (DeviceSlot* slot = FindPadSlot(index)) slot->m_Bindings = bindings;
}

void ControllerSettings::SetControllerTypeQuery(ControllerTypeQuery* query)
{
    std::lock_guard lock(m_Mutex);
    // Null brings back the "none" query, so the pointer stays usable. The query is not owned here
    // and must outlive its use by this object.
    m_TypeQuery = query ? query : &ControllerTypeQuery::GetNone();
}

void ControllerSettings::GetBindingNames(const BindingSet& bindings, int kind, int slotIndex,
                                         std::vector<std::string>& out)
{
    // One string per binding, in binding order, replacing what the caller had in the vector; for
    // an unknown kind the strings stay empty. The mutex is not held here, so GetPadButtonName,
    // which receives this object, can use the locking getters.
    out.assign(kBindingCount, std::string());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        if (kind == C::kDeviceKindKeyboard) {
            GetKeyboardKeyName(bindings[i], out[i]);
        } else if (IsPadKind(kind)) {
            GetPadButtonName(*this, slotIndex, bindings[i], out[i]);
        }
    }
}

// Returns 0 both for a bad slot and for a slot without a controller, so callers cannot tell the
// two apart.
int ControllerSettings::GetPadControllerType(int padSlot)
{
    std::lock_guard lock(m_Mutex);
    const DeviceSlot* slot = FindPadSlot(padSlot);
    if (!slot) return 0;
    m_TypeQuery->RunFrame();
    const std::uint64_t handle = m_TypeQuery->GetControllerForGamepadIndex(slot->m_SteamInputIndex);
    return handle == 0 ? 0 : m_TypeQuery->GetInputTypeForHandle(handle);
}

// ---------------------------------------------------------------------------
// Menu icons

void ControllerSettings::AddMenuIconsListener(MenuIconsListener listener)
{
    std::lock_guard lock(m_Mutex);
    m_MenuIconsListeners.push_back(std::move(listener));
}

bool ControllerSettings::IsMenuIconsUpdatePending() const
{
    std::lock_guard lock(m_Mutex);
    return m_FlgMenuIconsUpdatePending;
}

// The listeners run without the lock: they may read the slots.
void ControllerSettings::RunMenuIconsListeners()
{
    std::vector<MenuIconsListener> listeners;
    {
        std::lock_guard lock(m_Mutex);
        if (!m_FlgMenuIconsUpdatePending) return;
        // Lowered before the listeners run: an update that becomes due while they work stays
        // pending for the next event instead of being wiped out.
        m_FlgMenuIconsUpdatePending = false;
        // Working on a copy lets a listener add another one without disturbing the loop; the new
        // one is first called at the next update.
        listeners = m_MenuIconsListeners;
    }
    for (const MenuIconsListener& listener : listeners) listener();
}

// ---------------------------------------------------------------------------
// Requests

bool ControllerSettings::RequestLoad()
{
    std::lock_guard lock(m_Mutex);
    // A request made while another is under way is refused, not queued, so the caller has to ask
    // again.
    if (m_FlgBusy || m_Step != kStepIdle) return false;
    m_FlgBusy = true;
    m_FlgDamageReported = false;
    m_Step = kStepLoad;
    m_FileBuffer.clear();
    return true;
}

bool ControllerSettings::RequestSave()
{
    std::lock_guard lock(m_Mutex);
    if (m_FlgBusy || m_Step != kStepIdle) return false;
    m_FlgBusy = true;
    m_FlgDamageReported = false;
    m_Step = kStepSave;
    m_FileBuffer.clear();
    return true;
}

bool ControllerSettings::IsBusy() const
{
    std::lock_guard lock(m_Mutex);
    return m_FlgBusy;
}

int ControllerSettings::GetStep() const
{
    std::lock_guard lock(m_Mutex);
    return m_Step;
}

bool ControllerSettings::IsFileRead() const
{
    std::lock_guard lock(m_Mutex);
    return m_FlgFileRead;
}

void ControllerSettings::OnRendererEvent(int /*code*/)
{
    // StepRequest has released the mutex by the time it returns, so the listeners do not run under
    // it.
    StepRequest();
    RunMenuIconsListeners();
}

// A plain load takes three events: load, apply, finish. One that put in defaults takes four, with
// a save before the finish. The mutex is held during file access, so other threads calling the
// getters wait for it.
void ControllerSettings::StepRequest()
{
    std::lock_guard lock(m_Mutex);
    switch (m_Step) {
    case kStepLoad:
        LoadData();
        m_Step = kStepApply;
        break;
    case kStepSave:
        SaveData();
        m_Step = kStepFinish;
        break;
    // The next step is chosen by ApplyLoadedData: save if it put in defaults, otherwise finish.
    case kStepApply: m_Step = ApplyLoadedData(); break;
    case kStepFinish:
        m_FileBuffer.clear();
        m_FileSize = 0;
        m_FlgBusy = false;
        m_Step = kStepIdle;
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// File

void ControllerSettings::Scramble(bool force)
{
    if (m_FileBuffer.empty()) return;
    // True scrambles the buffer for writing; false undoes that after reading.
    if (force) {
        m_Scrambler.Scramble(m_FileBuffer);
    } else {
        // The file has no name of its own for the scrambler: the tag decides.
        m_Scrambler.Unscramble(m_FileBuffer, {});
    }
}

// Reads the whole file into m_FileBuffer and unscrambles it. On each failure the buffer is left
// empty, which ReadBufferRecords turns into an empty map, so the registered devices end up with
// default bindings.
void ControllerSettings::LoadData()
{
    m_FileBuffer.clear();
    m_FileSize = 0;
    middleware::client::ClientStorage& storage = GetStorage();
    const std::int32_t count = storage.GetFileCount();
    bool found = false;
    // The listing is searched first because the file's size is needed to allocate the buffer.
    for (std::int32_t i = 0; i < count && !found; ++i) {
        std::int32_t size = 0;
        if (storage.GetFileNameAndSize(i, size) == kFileName) {
            m_FileSize = size;
            found = true;
        }
    }
    // A missing or empty file is not a fault in itself; ReportUnreadableFile finds out whether
    // something kept it from being read.
    if (!found || m_FileSize <= 0) {
        m_FileSize = 0;
        ReportUnreadableFile();
        return;
    }

    // Set as soon as a file with content is found, even if it then proves too large or cannot be
    // read.
    m_FlgFileRead = true;
    // Checked before the allocation, so that an oversized file is not brought into memory.
    if (m_FileSize > kMaxFileSize) {
        ReportDamagedFile("has " + std::to_string(m_FileSize) + " bytes, more than " + std::to_string(kMaxFileSize));
        m_FileSize = 0;
        return;
    }
    m_FileBuffer.assign(static_cast<std::size_t>(m_FileSize), 0);
    const std::int32_t read = storage.FileRead(kFileName, m_FileBuffer.data(), m_FileSize);
    // A short read counts as a failure, because a cut file would lose records.
    if (read == m_FileSize) {
        Scramble(false);
        return;
    }
    LogStorageFault("Occurred Error in ControllerSettings::LoadData()\n"
                    "SteamRemoteStorage()->FileRead() failed. Quota reached or file not found.\n");
    m_FileBuffer.clear();
    m_FileSize = 0;
    ReportUnreadableFile();
}

// A file that exists but that the system will not let us read (a folder
// without read permission, a folder in the file's place) is the user's:
// defaults are used and nothing is saved over it. Named once per run.
void ControllerSettings::ReportUnreadableFile()
{
    const std::string fault = GetStorage().FindReadFault(kFileName);
    // No fault means there is simply nothing to read, as on a first run, and saving stays allowed.
    if (fault.empty()) return;
    if (!m_FlgUnreadable) {
        halde::DebugLogPrintf("> ControllerSettings: cannot read %s: %s; defaults used\n", kFileName, fault.c_str());
    }
    // SaveData tests this flag and then leaves the file alone. Nothing here lowers it again, so a
    // later successful read does not bring saving back.
    m_FlgUnreadable = true;
}

// The damaged file is kept beside the one the defaults go to, so that the
// user's bindings can still be looked at or mended; reported once per
// request.
void ControllerSettings::ReportDamagedFile(const std::string& fault)
{
    // A load request can read the same damaged file twice: once to apply it, and again when
    // SaveData loads it to merge the records. Without this test the second pass would copy and
    // report it again.
    if (m_FlgDamageReported) return;
    m_FlgDamageReported = true;
    const std::string copy = std::string(kFileName) + kDamagedSuffix;
    // The copy has to be made here, before the save step overwrites the file. If it fails, only
    // the message changes and the defaults are used all the same.
    if (GetStorage().FileCopy(kFileName, copy, kMaxDamagedCopySize)) {
        halde::DebugLogPrintf("> ControllerSettings: %s is damaged (%s); kept as %s, default bindings used\n", kFileName,
                              fault.c_str(), copy.c_str());
    } else {
        halde::DebugLogPrintf("> ControllerSettings: %s is damaged (%s); default bindings used\n", kFileName,
                              fault.c_str());
    }
}

// Fills the map from the buffer, stepping over the leading tag that SaveData writes when it is
// there. An empty buffer leaves the map empty.
void ControllerSettings::ReadBufferRecords(KeyValueMap& map)
{
    if (m_FileBuffer.empty()) return;
    std::span<const std::uint8_t> records(m_FileBuffer);
    if (records.size() >= SaveScrambler::kTag.size() &&
        std::equal(SaveScrambler::kTag.begin(), SaveScrambler::kTag.end(), records.begin())) {
        records = records.subspan(SaveScrambler::kTag.size());
    }
    const KeyValueMap::LoadStatus status = KeyValueMap::LoadRecords(map, records.data(), records.size());
    if (status == KeyValueMap::LoadStatus::kOk) return;
    ReportDamagedFile(KeyValueMap::GetStatusText(status));
    // Drops the records read before the fault was met, so a damaged file is not applied in part.
    map.Free();
}

// Gives the registered devices their stored bindings, or the defaults where no usable record
// exists, and returns the next step.
int ControllerSettings::ApplyLoadedData()
{
    KeyValueMap map;
    ReadBufferRecords(map);

    bool changed = false;
    for (int i = 0; i < kSlotCount; ++i) {
        DeviceSlot& slot = m_KeyboardSlots[static_cast<std::size_t>(i)];
        if (slot.m_Name.empty()) continue;
        bool keep = false;
        // Part 1 stands for the whole set. If a later part is missing, the slot keeps the bindings
        // it had at those places.
        if (map.Contains(MakeKeyboardRecordName(i, 1))) {
            for (int part = 1; part <= kPartCount; ++part) {
                auto entry = map.Find(MakeKeyboardRecordName(i, part));
                if (entry != map.End()) UnpackPart(entry->second, part, slot.m_Bindings);
            }
            const auto isBound = [&slot](int binding) {
                return slot.m_Bindings[static_cast<std::size_t>(binding)] != 0;
            };
            // A binding of 0 counts as unbound. One required key missing is enough to replace the
            // whole set, so a player cannot be left without, say, a start key.
            keep = std::all_of(std::begin(kRequiredKeyboardBindings), std::end(kRequiredKeyboardBindings), isBound);
        }
        if (!keep) {
            ApplyDefaultBindings(slot.m_Kind, slot.m_Index);
            changed = true;
        }
    }

    for (int j = 0; j < kSlotCount; ++j) {
        DeviceSlot& slot = m_PadSlots[static_cast<std::size_t>(j)];
        if (slot.m_Name.empty()) continue;
        // A pad's record is looked up by name and slot. Unlike a keyboard set, a stored pad set is
        // kept even with unbound buttons.
        if (map.Contains(MakePadRecordName(slot.m_Name, j, 1))) {
            for (int part = 1; part <= kPartCount; ++part) {
                auto entry = map.Find(MakePadRecordName(slot.m_Name, j, part));
                if (entry != map.End()) UnpackPart(entry->second, part, slot.m_Bindings);
            }
        } else {
            ApplyDefaultBindings(slot.m_Kind, slot.m_Index);
            changed = true;
        }
    }
    // Defaults put in above are written to the file at once, so the next load finds records for
    // these devices.
    return changed ? kStepSave : kStepFinish;
}

// Loads the stored file again, lays the current slots over its records and writes the result. It
// runs inside StepRequest, which holds the mutex.
void ControllerSettings::SaveData()
{
    // Records of other names in the stored file are written back.
    m_Step = kStepLoad;
    LoadData();
    m_Step = kStepSave;
    if (m_FlgUnreadable) {
        halde::DebugLogPrintf("> ControllerSettings: %s could not be read; the bindings are not saved over it\n",
                              kFileName);
        return;
    }
    KeyValueMap map;
    // After a damaged file the map is empty, and the new file then holds only the devices
    // registered now.
    ReadBufferRecords(map);

    // Slot 0 answers for both keyboard slots, since they are named and cleared together.
    if (!m_KeyboardSlots[0].m_Name.empty()) {
        for (int i = 0; i < kSlotCount; ++i) {
            const BindingSet& bindings = m_KeyboardSlots[static_cast<std::size_t>(i)].m_Bindings;
            for (int part = 1; part <= kPartCount; ++part) {
                map.At(MakeKeyboardRecordName(i, part)) = PackPart(bindings, part);
            }
        }
    }
    for (int j = 0; j < kSlotCount; ++j) {
        const DeviceSlot& slot = m_PadSlots[static_cast<std::size_t>(j)];
        // An unregistered pad has no name to build a record name from.
        if (slot.m_Name.empty()) continue;
        for (int part = 1; part <= kPartCount; ++part) {
            map.At(MakePadRecordName(slot.m_Name, j, part)) = PackPart(slot.m_Bindings, part);
        }
    }

    m_FileBuffer.assign(KeyValueMap::kRecordSize * map.GetSize(), 0);
    KeyValueMap::SaveRecords(map, m_FileBuffer);
    // The tag goes in front before the size is taken and the buffer scrambled, so m_FileSize
    // covers the tag plus kRecordSize bytes for each record.
    m_FileBuffer.insert(m_FileBuffer.begin(), SaveScrambler::kTag.begin(), SaveScrambler::kTag.end());
    m_FileSize = static_cast<std::int32_t>(m_FileBuffer.size());
    Scramble(true);

    // A failed write is only logged: StepRequest still goes on to the finish step and the busy
    // flag falls as after a success.
    if (!GetStorage().FileWrite(kFileName, m_FileBuffer.data(), m_FileSize)) {
        LogStorageFault("Occurred Error in ControllerSettings::SaveData()\n"
                        "SteamRemoteStorage()->FileWrite() failed. Quota reached or filename is invalid.\n");
        m_FileBuffer.clear();
        m_FileSize = 0;
    }
}

// ---------------------------------------------------------------------------
// Record parts and names

std::int32_t ControllerSettings::PackPart(const BindingSet& bindings, int part) noexcept
{
    // Parts 1 to 4 carry four bindings each with the first in the highest byte, and part 5 carries
    // the last three. Bindings 4 to 7 holding 1, 2, 3, 4 make part 2 equal to 0x01020304. Another
    // part number gives 0.
    std::uint32_t value = 0;
    if (part >= 1 && part <= 4) {
        const std::size_t first = static_cast<std::size_t>(4 * (part - 1));
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bindings[first + i];
    } else if (part == 5) {
        // Only bindings 16 to 18 are left for this part, so its top byte stays zero.
        value = (std::uint32_t{bindings[16]} << 16) | (std::uint32_t{bindings[17]} << 8) | bindings[18];
    }
    return static_cast<std::int32_t>(value);
}

// The reverse of PackPart; the two must keep the same byte order or stored files would be misread.
// For part 2, 0x01020304 is shifted by 24, 16, 8 and 0 and puts 1 into binding 4 and 4 into
// binding 7. Another part number leaves the bindings alone.
void ControllerSettings::UnpackPart(std::int32_t value, int part, BindingSet& bindings) noexcept
{
    // A first binding of 0x80 or more makes the stored value negative, so the bytes are taken from
    // an unsigned view.
    const auto bits = static_cast<std::uint32_t>(value);
    if (part >= 1 && part <= 4) {
        const std::size_t first = static_cast<std::size_t>(4 * (part - 1));
        for (std::size_t i = 0; i < 4; ++i) bindings[first + i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
    } else if (part == 5) {
        bindings[16] = static_cast<std::uint8_t>(bits >> 16);
        bindings[17] = static_cast<std::uint8_t>(bits >> 8);
        bindings[18] = static_cast<std::uint8_t>(bits);
    }
}

// Turns each UTF-16 unit into its low and then its high byte, dropping zero bytes, so "PS4" stays
// "PS4". The outcome is part of the record names in the file: changing it would cut pads off from
// their stored bindings.
std::string ControllerSettings::NarrowPadName(std::u16string_view name)
{
    std::string bytes;
    for (const char16_t unit : name) {
        for (const auto byte : {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)}) {
            if (byte != 0) bytes += byte;
        }
    }
    // Holds the result to at most one byte per unit of the name. The units 0x30B2 0x30FC give B2
    // 30 FC 30, of which B2 30 remains.
    bytes.resize(std::min({bytes.size(), name.size(), kMaxPadNamePrefix}));
    return bytes;
}

// Players count from 0 and parts from 1, so the second player's last part is "keyboard_p1_5". A
// name longer than the buffer would be cut by snprintf.
std::string ControllerSettings::MakeKeyboardRecordName(int player, int part)
{
    char name[KeyValueMap::kNameSize];
    std::snprintf(name, sizeof name, "keyboard_p%d_%d", player, part);
    return name;
}

std::string ControllerSettings::MakePadRecordName(std::u16string_view padName, int slot, int part)
{
    // Slot and part stand side by side without a separator: narrowed name "PS4", slot 1, part 5
    // gives "PS4_p15". As the slot is in the name, the same pad has separate records for each
    // slot.
    return NarrowPadName(padName) + "_p" + std::to_string(slot) + std::to_string(part);
}

} // namespace application
