#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/input/ControllerSettings.h"
#include "app/input/InputNode.h"
#include "app/input/InputRootConstants.h"
#include "app/input/platform/ControllerTypeQueryImpl.h"
#include "app/input/platform/FoundPad.h"
#include "app/input/platform/InputDevice.h"
#include "app/input/platform/KeyboardStateSource.h"
#include "halde/HdRefCountablePtr.h"
#include "halde/HdThread.h"

namespace application::platform {

// The device node of the platform input layer: device ids 0 and 1, one per
// local player. Each player has a keyboard object on the system keyboard,
// read through that player's key set, and at most one pad: pad-list entry i
// feeds player i + 1. A player's word is the keyboard's while any of the
// player's keys (or Enter or Escape) is held, the pad's otherwise.
//
// Device scans run when a device arrives (hook code 10), on a thread of their
// own, because opening a pad can take a while. The scan thread only finds and
// opens the attached pads; the game thread takes its result at the next poll
// and fits the pads into the list there, so the list, the keyboards and the
// controller settings change only on the game thread (the first scan, at
// start-up, runs before the game thread does). A removal (code 11) drops the
// pads SDL has lost and moves the rest down.
class InputNodeImpl final : public InputNode, public halde::HdThread::Runnable, public InputRootConstants {
public:
    static constexpr int kDeviceCount = 2;
    static constexpr int kMaxPads = 2;
    // A listed pad that has not reported connected within this many polls
    // (two seconds of frames) no longer keeps the node from being ready: it
    // is dropped as absent.
    static constexpr int kReadyWaitPolls = 120;
    static constexpr std::size_t kScanThreadStackSize = 16 * 1024;

    // Makes no device yet: ScanDevices or a scan finds them.
    InputNodeImpl(ControllerSettings& settings, KeyboardStateSource& keyboard);
    // Waits for a running scan, then releases the pads and keyboards.
    ~InputNodeImpl() override;

    int GetDeviceCount() override { return kDeviceCount; }
    std::uint32_t GetButtons(int id) override;
    bool ConsumeCredit(int /*id*/) override { return true; }
    bool GetFlagA() override { return false; }
    bool GetFlagB() override { return false; }
    int GetCoinCount(int /*id*/) override { return 0; }
    int GetCreditCount(int /*id*/) override { return 0; }
    int GetCounter(int /*id*/) override { return 0; }
    void Rumble(int strength, int id) override;
    void StopRumble(int id) override;
    bool IsConnected(int id) override;
    int GetDeviceKind(int id) override;
    // Mode 1: the larger of the two keyboards' last codes; other modes: the
    // player's pad's.
    int GetLastCode(int id, int mode) override;
    // Mode 1: the keyboard's key states; other modes: the pad's block.
    const std::uint8_t* GetRawState(int id, int mode) override;
    // Player 1's keyboard: mode 1 its aux value, other modes its raw word.
    int GetKeyboardWord(int mode) override;

    // Starts a scan thread unless one is running; an arrival during a scan
    // starts another once that one's result was taken.
    virtual void StartScan();
    // Releases the keyboards and pads that are not connected; the remaining
    // pads move down to places 0, 1 and their pad slots with them.
    virtual void PruneDevices();
    // When the scan thread has finished: joins it, fits its pads into the
    // list, asks the controller settings to reload (once their file has been
    // read) and answers true.
    virtual bool JoinScan();

    // The scan thread's body.
    int Run(halde::HdThread& thread) override;

    // A whole scan on the calling thread: finds the pads and fits them in.
    void ScanDevices();
    // Polls every pad, then the keyboards, then refreshes the Inputs.
    void Poll();
    // Once every listed pad has reported connected (or the wait for them is
    // over); then for good.
    bool IsReady() const noexcept { return m_Ready != 0; }

    // Waits for a running scan and takes its result as the next poll would.
    void FinishScan();
    bool IsScanRunning() const noexcept { return m_ScanThread.IsStarted(); }
    // Scan threads started so far.
    int GetScanCount() const noexcept { return m_ScanCount; }
    int GetPadCount() const noexcept { return static_cast<int>(m_Pads.size()); }
    // The pad at a list place, or null.
    InputDevice* GetPad(int index) const noexcept;
    InputDevice* GetKeyboard(int player) const noexcept;

private:
    using DevicePtr = halde::HdRefCountablePtr<InputDevice>;

    bool HasBothKeyboards() const noexcept { return m_Keyboards[0] && m_Keyboards[1]; }
    // The player's keyboard word decides over the pad.
    bool IsKeyboardChosen(int id) const noexcept;

    // After the scan thread was joined.
    void TakeFinishedScan();
    void TakeScanResult(std::vector<FoundPad> found);
    void AddDirectInputPad(FoundPad& found);
    // Puts a pad in the first place whose pad is not connected, or appends it
    // while the list is not full; false when neither can be done.
    bool PlacePad(FoundPad& found);
    DevicePtr MakePad(FoundPad& found, int index);
    bool IsListed(SDL_JoystickID instanceId) const noexcept;
    void RemoveDisconnectedPads();
    void CheckReady(int connectedCount);

    ControllerSettings& m_Settings;
    KeyboardStateSource& m_KeyboardSource;
    ControllerTypeQueryImpl m_TypeTable;
    int m_Ready = 0;
    int m_UnreadyPolls = 0;
    std::vector<DevicePtr> m_Pads; // at most kMaxPads; entry i has device index i
    std::array<DevicePtr, kDeviceCount> m_Keyboards;

    // Written by the scan thread, read by the game thread after joining it.
    std::vector<FoundPad> m_ScannedPads;
    bool m_FlgRescanRequested = false;
    int m_ScanCount = 0;
    halde::HdThread m_ScanThread{kScanThreadStackSize};
};

} // namespace application::platform
