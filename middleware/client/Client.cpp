#include "middleware/client/Client.h"

namespace middleware::client {

namespace {
constexpr int kSeverityWarning = 1;
} // namespace

// Storage refusals and failures reach the program as client warnings.
Client::Client() : m_Storage([this](const char* text) { ReportWarning(kSeverityWarning, text); }) {}

Client& Client::GetInstance()
{
    static Client instance;
    return instance;
}

bool Client::Init()
{
    if (m_FlgFailInitForTesting) {
        ReportWarning(kSeverityWarning, "client: start-up refused\n");
        return false;
    }
    m_FlgRunning = true;
    return true;
}

void Client::Shutdown()
{
    m_FlgRunning = false;
}

void Client::ReportWarning(int severity, const char* text) const
{
    if (m_WarningHook) m_WarningHook(severity, text);
}

} // namespace middleware::client
