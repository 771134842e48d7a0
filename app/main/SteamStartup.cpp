/*
 * Brings up the online client and passes its language on to the owner settings. The order matters:
 * the client must be initialised before its hook, its utilities, the lobby service and the
 * language query are used, and a failure ends the process at that point.
 */
#include "app/main/SteamStartup.h"

#include <cstdlib>
#include <string>

#include "app/online/services/SteamLeaderboardDetails.h"
#include "app/online/services/SteamStats.h"
#include "app/save/OwnerSetting.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/Client.h"
#include "middleware/client/service/ProgramLobbyService.h"

namespace application {

namespace {

constexpr int kOverlayTopRight = 1;

struct LanguageName {
    std::string_view m_Name;
    int m_Index;
};

constexpr LanguageName kLanguageNames[] = {
    {"english", 1}, {"japanese", 0}, {"schinese", 2}, {"tchinese", 3}, {"koreana", 8},
    {"french", 4},  {"german", 6},   {"spanish", 7},  {"italian", 5},
};

// The text goes through "%s" rather than being the format itself, so a percent sign in a message
// is printed as it is. Null is ignored.
void LogClientWarning(int /*severity*/, const char* text)
{
    if (text) halde::DebugLogPrintf("%s", text);
}

} // namespace

int MapGameLanguage(std::string_view clientLanguage)
{
    // "koreana" gives 8, while "korean" is not in the table and falls through to 1, English.
    for (const LanguageName& entry : kLanguageNames) {
        if (entry.m_Name == clientLanguage) return entry.m_Index;
    }
    return 1;
}

void SteamStartup()
{
    middleware::client::Client& client = middleware::client::Client::GetInstance();
    if (!client.Init()) std::exit(1);
    client.SetWarningMessageHook(&LogClientWarning);
    client.Utils().SetOverlayNotificationPosition(kOverlayTopRight);
    // Signs in to the lobby service (TARN_LOBBY_SERVICE), or runs it here.
    middleware::client::service::ConnectProgramClient(
        client, [](const std::string& line) { LogClientWarning(1, line.c_str()); });

    const int language = MapGameLanguage(client.Apps().GetCurrentGameLanguage());
    OwnerSetting& settings = OwnerSetting::GetInstance();
    // Both the current and the default language take the same index, so a client set to "french"
    // gives 4 for each.
    settings.SetLanguage(language);
    settings.SetDefaultLanguage(language);

    // The finder asks for the user's statistics once every board is known.
    SteamLeaderboardDetails::GetInstance().SetStatsRequester(&SteamStats::GetInstance());
    // The update follows the line that sets the requester, so the requester is already in place
    // when the update runs.
    SteamLeaderboardDetails::GetInstance().Update();
}

} // namespace application
