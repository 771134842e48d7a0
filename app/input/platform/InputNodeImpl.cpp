#include "app/input/platform/InputNodeImpl.h"

#include <algorithm>
#include <utility>

#include "app/input/platform/InputDeviceDInputKeyboard.h"
#include "app/input/platform/InputDeviceDInputPad.h"
#include "app/input/platform/InputDeviceXInputPad.h"
#include "halde/HdDebuggerLog.h"
#include "halde/HdTextConversion.h"

namespace application::platform {

namespace {

bool IsValidId(int id) { return id >= 0 && id < InputNodeImpl::kDeviceCount; }

} // namespace

InputNodeImpl::InputNodeImpl(ControllerSettings& settings, KeyboardStateSource& keyboard)
    : m_Settings(settings), m_KeyboardSource(keyboard)
{
    m_Settings.SetControllerTypeQuery(&m_TypeTable);
}

InputNodeImpl::~InputNodeImpl()
{
    if (m_ScanThread.IsStarted()) {
        m_ScanThread.RequestStop();
        m_ScanThread.Join();
    }
    m_ScannedPads.clear();
    // From the back, so that each pad leaves the slot it holds.
    while (!m_Pads.empty()) m_Pads.pop_back();
    for (DevicePtr& keyboard : m_Keyboards) keyboard = nullptr;
    m_Settings.SetControllerTypeQuery(nullptr);
}

// ---------------------------------------------------------------------------
// Device answers

InputDevice* InputNodeImpl::GetPad(int index) const noexcept
{
    return index >= 0 && index < GetPadCount() ? m_Pads[static_cast<std::size_t>(index)].Get() : nullptr;
}

InputDevice* InputNodeImpl::GetKeyboard(int player) const noexcept
{
    return IsValidId(player) ? m_Keyboards[static_cast<std::size_t>(player)].Get() : nullptr;
}

bool InputNodeImpl::IsKeyboardChosen(int id) const noexcept
{
    return HasBothKeyboards() && GetKeyboard(id)->GetRawWord() != 0;
}

std::uint32_t InputNodeImpl::GetButtons(int id)
{
    if (!IsValidId(id)) return 0;
    if (IsKeyboardChosen(id)) return GetKeyboard(id)->GetRawWord();
    const InputDevice* pad = GetPad(id);
    return pad ? pad->GetRawWord() : 0;
}

void InputNodeImpl::Rumble(int strength, int id)
{
    if (InputDevice* pad = GetPad(id)) pad->Rumble(strength);
}

void InputNodeImpl::StopRumble(int id)
{
    if (InputDevice* pad = GetPad(id)) pad->StopRumble();
}

bool InputNodeImpl::IsConnected(int id)
{
    if (const InputDevice* pad = GetPad(id); pad && pad->IsConnected()) return true;
    const InputDevice* keyboard = GetKeyboard(id);
    return keyboard && keyboard->IsConnected();
}

int InputNodeImpl::GetDeviceKind(int id)
{
    const InputDevice* pad = GetPad(id);
    if (!pad || IsKeyboardChosen(id)) return kDeviceKindKeyboard;
    return pad->GetKind();
}

int InputNodeImpl::GetLastCode(int id, int mode)
{
    if (mode == 1) {
        if (!HasBothKeyboards()) return 0;
        return std::max(m_Keyboards[0]->GetLastCode(), m_Keyboards[1]->GetLastCode());
    }
    const InputDevice* pad = GetPad(id);
    return pad ? pad->GetLastCode() : 0;
}

const std::uint8_t* InputNodeImpl::GetRawState(int id, int mode)
{
    if (mode == 1) return HasBothKeyboards() ? m_Keyboards[1]->GetStateBlock().data() : nullptr;
    const InputDevice* pad = GetPad(id);
    return pad ? pad->GetStateBlock().data() : nullptr;
}

int InputNodeImpl::GetKeyboardWord(int mode)
{
    const InputDevice* keyboard = m_Keyboards[0].Get();
    if (!keyboard) return 0;
    return mode == 1 ? keyboard->GetAuxValue() : static_cast<int>(keyboard->GetRawWord());
}

// ---------------------------------------------------------------------------
// Polls

void InputNodeImpl::Poll()
{
    int connected = 0;
    for (const DevicePtr& pad : m_Pads) {
        pad->Poll();
        if (pad->HasConnectedFlag()) ++connected;
    }
    CheckReady(connected);
    // Both keyboards read the same copy of the keys, taken once a poll.
    m_KeyboardSource.Refresh();
    for (const DevicePtr& keyboard : m_Keyboards) {
        if (keyboard) keyboard->Poll();
    }
    Update();
}

void InputNodeImpl::CheckReady(int connectedCount)
{
    if (connectedCount == GetPadCount()) {
        m_Ready = 1;
        return;
    }
    if (m_Ready || ++m_UnreadyPolls < kReadyWaitPolls) return;
    // Without this, a pad that never answers would hold the program at its
    // start for ever.
    halde::DebugLogPrintf("> InputNodeImpl: %d of %d pads never reported connected; they are left out\n",
                          GetPadCount() - connectedCount, GetPadCount());
    RemoveDisconnectedPads();
    m_Ready = 1;
}

// ---------------------------------------------------------------------------
// Scans

void InputNodeImpl::ScanDevices() { TakeScanResult(FindAttachedPads()); }

void InputNodeImpl::StartScan()
{
    if (m_ScanThread.IsStarted()) {
        // The running scan may have looked before the new device came.
        m_FlgRescanRequested = true;
        return;
    }
    ++m_ScanCount;
    if (!m_ScanThread.Start(this)) halde::DebugLogPrintf("> InputNodeImpl: the device scan could not be started\n");
}

int InputNodeImpl::Run(halde::HdThread& /*thread*/)
{
    m_ScannedPads = FindAttachedPads();
    // SDL keeps data per thread (its error text) that it frees only on
    // threads of its own making; this one is not.
    SDL_TLSCleanup();
    return 0;
}

bool InputNodeImpl::JoinScan()
{
    if (!m_ScanThread.IsStarted() || !m_ScanThread.IsFinished()) return false;
    m_ScanThread.Join();
    TakeFinishedScan();
    return true;
}

void InputNodeImpl::FinishScan()
{
    if (!m_ScanThread.IsStarted()) return;
    m_ScanThread.Join();
    TakeFinishedScan();
}

void InputNodeImpl::TakeFinishedScan()
{
    TakeScanResult(std::exchange(m_ScannedPads, {}));
    if (m_Settings.IsFileRead()) m_Settings.RequestLoad();
    if (std::exchange(m_FlgRescanRequested, false)) StartScan();
}

// The keyboards first, then the DirectInput-class pads, then the
// XInput-class pads while the list has room, each in SDL's order.
void InputNodeImpl::TakeScanResult(std::vector<FoundPad> found)
{
    for (int player = 0; player < kDeviceCount; ++player) {
        DevicePtr& keyboard = m_Keyboards[static_cast<std::size_t>(player)];
        if (keyboard) continue;
        keyboard = halde::MakeRefCounted<InputDeviceDInputKeyboard>(m_Settings, player, m_KeyboardSource);
    }
    for (FoundPad& pad : found) {
        if (pad.m_Kind == kDeviceKindDirectInputPad) AddDirectInputPad(pad);
    }
    if (GetPadCount() >= kMaxPads) return;
    for (FoundPad& pad : found) {
        if (pad.m_Kind != kDeviceKindXInputPad || !pad.m_Handle.IsOpen()) continue;
        if (IsListed(pad.m_Handle.GetInstanceId()) || !pad.m_Handle.IsAttached()) continue;
        if (!PlacePad(pad)) return;
    }
}

void InputNodeImpl::AddDirectInputPad(FoundPad& found)
{
    if (!found.m_Handle.IsOpen() || IsListed(found.m_Handle.GetInstanceId())) return;
    // Gone since the scan looked.
    if (!found.m_Handle.IsAttached()) return;
    PlacePad(found);
}

bool InputNodeImpl::IsListed(SDL_JoystickID instanceId) const noexcept
{
    return std::any_of(m_Pads.begin(), m_Pads.end(),
                       [instanceId](const DevicePtr& pad) { return pad->GetPadInstanceId() == instanceId; });
}

bool InputNodeImpl::PlacePad(FoundPad& found)
{
    const auto dead =
        std::find_if(m_Pads.begin(), m_Pads.end(), [](const DevicePtr& pad) { return !pad->IsConnected(); });
    if (dead != m_Pads.end()) {
        // The old pad leaves its slot before the new one takes it.
        const int index = static_cast<int>(dead - m_Pads.begin());
        *dead = nullptr;
        *dead = MakePad(found, index);
        return true;
    }
    if (GetPadCount() >= kMaxPads) return false;
    m_Pads.push_back(MakePad(found, GetPadCount()));
    return true;
}

InputNodeImpl::DevicePtr InputNodeImpl::MakePad(FoundPad& found, int index)
{
    halde::DebugLogPrintf("> InputNodeImpl: pad %d: %s (kind %d)\n", index, halde::ToNarrow(found.m_Name).c_str(),
                          found.m_Kind);
    DevicePtr pad;
    if (found.m_Kind == kDeviceKindXInputPad) {
        pad = halde::MakeRefCounted<InputDeviceXInputPad>(m_Settings, index, std::move(found.m_Handle), m_TypeTable,
                                                          found.m_ControllerType);
    } else {
        pad = halde::MakeRefCounted<InputDeviceDInputPad>(m_Settings, index, std::move(found.m_Handle),
                                                          std::move(found.m_Name));
    }
    // A slot that a pad left is empty; until the stored settings are applied
    // the new pad plays with its kind's defaults, not with every slot on
    // button 0.
    if (m_Settings.GetPadBindings(index) == ControllerSettings::BindingSet{}) {
        m_Settings.SetDefaultBindings(found.m_Kind, index);
    }
    return pad;
}

// ---------------------------------------------------------------------------
// Removal

void InputNodeImpl::PruneDevices()
{
    for (DevicePtr& keyboard : m_Keyboards) {
        if (keyboard && !keyboard->IsConnected()) keyboard = nullptr;
    }
    RemoveDisconnectedPads();
}

// From the back: a pad leaves its own slot before pad 1's slot moves down
// into slot 0, so two pads leaving together leave both slots empty.
void InputNodeImpl::RemoveDisconnectedPads()
{
    for (int i = GetPadCount() - 1; i >= 0; --i) {
        if (m_Pads[static_cast<std::size_t>(i)]->IsConnected()) continue;
        m_Pads.erase(m_Pads.begin() + i);
        if (i == 0 && !m_Pads.empty()) m_Settings.SwapPadSlots();
    }
    for (int i = 0; i < GetPadCount(); ++i) m_Pads[static_cast<std::size_t>(i)]->SetDeviceIndex(i);
}

} // namespace application::platform
