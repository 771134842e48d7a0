/*
 * Resolves the game language anew on each call, so a later SetGameLanguage takes effect at once.
 */
#include "middleware/client/ClientApps.h"

#include <cstdlib>

namespace middleware::client {

std::string ClientApps::GetCurrentGameLanguage() const
{
    if (m_Language) return *m_Language;
    if (const char* fromEnvironment = std::getenv("TARN_LANGUAGE")) return fromEnvironment;
    return "english";
}

} // namespace middleware::client
