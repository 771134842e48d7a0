#pragma once

namespace application {

// The platform notifier. This platform has no user accounts, system dialogs
// or suspend states of its own: every user counts as signed in, no dialog or
// overlay is ever open, and requests change nothing.
class PlatformNotify {
public:
    static PlatformNotify& GetInstance();

    PlatformNotify(const PlatformNotify&) = delete;
    PlatformNotify& operator=(const PlatformNotify&) = delete;

    bool IsSignedIn(int /*user*/) const noexcept { return true; }
    bool IsGuestSignedIn(int /*user*/) const noexcept { return true; }
    void OpenSignInDialog(int /*user*/) noexcept {}
    bool IsSignInDialogOpen() const noexcept { return false; }
    bool IsSignInChanged(int /*user*/) const noexcept { return false; }
    bool IsSystemOverlayShown() const noexcept { return false; }
    // Suspend state 0 is "pause", 1 "active"; sleep state 1 means the
    // system is kept from sleeping.
    void SetSuspendMode(bool /*active*/) noexcept {}
    int GetSuspendState() const noexcept { return 0; }
    void SetNoSleep(bool /*noSleep*/) noexcept {}
    int GetSleepState() const noexcept { return 0; }
    void OpenControllerDialog() noexcept {}
    bool IsControllerDialogOpen() const noexcept { return false; }

private:
    PlatformNotify() = default;
};

} // namespace application
