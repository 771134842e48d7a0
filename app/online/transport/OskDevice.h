#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/core/RendererHook.h"
#include "app/online/transport/OnlineDevice.h"
#include "app/online/transport/OskInterface.h"
#include "app/online/transport/OskPlatform.h"
#include "halde/HdThread.h"

namespace application {

class OskContext;

// The program's online device. It owns the online stack's one network
// interface, installs the stack's block allocator, runs the network thread
// that polls the stack every 15 ms (the client's callbacks are delivered
// there), and steps its up/down state machine at the end of every frame on
// the game thread. Its account answers come from the play account.
//
// The device's status and the interface's state meet in the state machine
// (StepStateMachine); the interface moves on its own only in the poll, which
// finds the user logged on (starting -> up) or logged off (-> error).
class OskDevice : public OnlineDevice, public RendererHook, public OskPlatform, public halde::HdThread::Runnable {
public:
    // The network thread's pacing between polls.
    static constexpr int kPollIntervalMs = 15;
    // Destruction steps the state machine this often until the device is
    // down, and gives up after kDriveDownLimitMs.
    static constexpr int kDriveDownIntervalMs = 16;
    static constexpr int kDriveDownLimitMs = 2000;
    static constexpr int kDriveDownStepLimit = kDriveDownLimitMs / kDriveDownIntervalMs;
    // What DriveDown answers when it gave up.
    static constexpr int kDriveDownGaveUp = -1;
    // The input watch's values before the first frame.
    static constexpr int kNoSceneModeSeen = 255;
    static constexpr int kNoDeviceId = -1;

    // The program's device: on the program's stack, at the end of the
    // program's frames, with its network thread running. Built by start-up,
    // destroyed at exit.
    static OskDevice& GetInstance();

    // A device on `context`. It joins the end-of-frame list of `renderer`
    // when one is given and starts its network thread when asked; a device
    // without one leaves the polls to its owner (tests call oskPoll).
    OskDevice(OskContext& context, Renderer* renderer, bool startNetworkThread);
    // Drives the device down, terminates the interface, stops the network
    // thread if it still runs and marks the stack's layer as gone.
    ~OskDevice() override;

    OskDevice(const OskDevice&) = delete;
    OskDevice& operator=(const OskDevice&) = delete;

    // --- OnlineDevice -------------------------------------------------------------
    int GetStatus() const override { return m_Status; }
    int GetLastError() const override { return m_LastError; }
    int Up() override;
    int Down() override;
    void AccountPlayableConfirm(int userId) override;
    void AccountConfirm(int userId) override;
    int GetAccountStatus() const override;
    bool IsAccountPlayable() const override;
    int GetAccountLastError() const override;
    void GetLocalPlayerName(std::string& name) const override;
    OnlineAccountData* GetLocalPlayRecord() const override;
    bool IsInviteAccepted() const override;
    int GetIdleAccountInviteAccepted() const override;
    int GetAnyAccountInviteAccepted() const override;
    void ShowGamerCardUI(int userId, std::uint64_t playerId) override;
    bool IsGamerCardUIShown() const override;
    bool IsGuestUser() const override;
    void OnPlayerInputsChanged() override;

    // --- Frame step ------------------------------------------------------------------
    // At the end of a frame: the stack's log threshold follows the debug
    // log's online category, then the state machine steps.
    void OnRendererEvent(int code) override;
    // One step of the state machine, then the input watch.
    void StepStateMachine();

    // Destruction's first step, on its own: takes a device that is not idle
    // down, stepping the state machine every 16 ms. Answers the steps it
    // took (0 for an idle device), or kDriveDownGaveUp after 2 s.
    int DriveDown();

    // The device's exit step: stops the network thread and waits for it.
    // Never called under the client's callback lock: the thread may be
    // waiting for that lock in its pump.
    void StopNetworkThread();
    bool IsNetworkThreadRunning() const noexcept { return m_NetworkThread.IsStarted(); }
    // Polls the network thread has begun; who waits for the thread reads it.
    std::uint64_t GetPollCount() const noexcept { return m_PollCount.load(std::memory_order_acquire); }

    // The device's last error for an interface error code.
    static int MapInterfaceError(std::int32_t errorCode) noexcept;

    OskContext& GetContext() const noexcept { return m_Context; }
    OskInterface& GetInterface() noexcept { return m_Interface; }
    // The interface's state, read under its lock.
    std::int32_t GetInterfaceState();
    bool IsRestartRequested() const noexcept { return m_FlgRestart; }

    // --- The network thread ------------------------------------------------------------
    int Run(halde::HdThread& thread) override;
    void OnWake(halde::HdThread& thread) override;

private:
    void InstallPlatform();
    void StartNetworkThread();
    void StepStatus();
    void StepIdle(std::int32_t state);
    void StepGoingUp(std::int32_t state);
    void StepUp(std::int32_t state);
    void StepGoingDown(std::int32_t state);
    void StepError();
    void WatchInputs();
    void TerminateInterface();

    OskContext& m_Context;
    OskInterface m_Interface;
    int m_Status = kStatusIdle;
    int m_LastError = kLastErrorNone;
    bool m_FlgRestart = false;

    halde::HdThread m_NetworkThread;
    std::atomic<std::uint64_t> m_PollCount{0};
    int m_NetworkThreadExitCode = 0;
    // Wakes the network thread's pause when its stop is asked.
    std::mutex m_WakeMutex;
    std::condition_variable m_WakeCondition;

    // The input watch: the scene mode and the players' device ids seen at
    // the last step.
    int m_LastSceneMode = kNoSceneModeSeen;
    std::array<int, 2> m_LastDeviceIds{kNoDeviceId, kNoDeviceId};
};

} // namespace application
