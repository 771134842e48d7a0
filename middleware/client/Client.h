#pragma once

#include "middleware/client/ClientApps.h"
#include "middleware/client/ClientMatchmaking.h"
#include "middleware/client/ClientStorage.h"
#include "middleware/client/ClientUser.h"
#include "middleware/client/ClientUtils.h"

namespace middleware::client {

// The online client: started once by the program's main function, shut down
// at exit, and the owner of one object per service.
class Client {
public:
    using WarningMessageHook = void (*)(int severity, const char* text);

    static Client& GetInstance();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Starts the client. It always succeeds offline; the test seam makes it
    // fail so that the program's failure path can run.
    bool Init();
    void Shutdown();
    bool IsRunning() const noexcept { return m_FlgRunning; }

    // The client hands its warnings to this hook; null removes it.
    void SetWarningMessageHook(WarningMessageHook hook) noexcept { m_WarningHook = hook; }

    ClientApps& Apps() noexcept { return m_Apps; }
    ClientUtils& Utils() noexcept { return m_Utils; }
    ClientUser& User() noexcept { return m_User; }
    ClientMatchmaking& Matchmaking() noexcept { return m_Matchmaking; }
    ClientStorage& Storage() noexcept { return m_Storage; }

    void SetInitFailureForTesting(bool fail) noexcept { m_FlgFailInitForTesting = fail; }

private:
    Client();

    void ReportWarning(int severity, const char* text) const;

    ClientApps m_Apps;
    ClientUtils m_Utils;
    ClientUser m_User;
    ClientMatchmaking m_Matchmaking;
    ClientStorage m_Storage;
    WarningMessageHook m_WarningHook = nullptr;
    bool m_FlgRunning = false;
    bool m_FlgFailInitForTesting = false;
};

} // namespace middleware::client
