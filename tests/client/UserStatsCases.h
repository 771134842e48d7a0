#pragma once

#include "tests/client/LobbyWorld.h"

#include "middleware/client/lobby/LobbyStatsSchema.h"

#include "tarn_test/TemporaryFolder.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace middleware::client::test {

// One case of the statistics service, run alike on every transport: how many
// clients and what they do and check. The clients' stored files live in a
// temporary storage folder of the case's own.
struct UserStatsCase {
    const char* m_Name;
    int m_Clients;
    std::function<void(LobbyWorld&)> m_Run;
};

const std::vector<UserStatsCase>& GetUserStatsCases();

// Runs a case on a world made with its number of clients.
void RunUserStatsCase(LobbyWorld& world, const UserStatsCase& statsCase);

// A temporary storage folder (TARN_HOME) while it lives.
class ScopedStorageFolder {
public:
    ScopedStorageFolder();
    ~ScopedStorageFolder();
    ScopedStorageFolder(const ScopedStorageFolder&) = delete;
    ScopedStorageFolder& operator=(const ScopedStorageFolder&) = delete;

private:
    tarn_test::TemporaryFolder m_Folder;
    std::optional<std::string> m_Old;
};

// The game's schema file, which the hub and the service of the cases keep.
std::string GameSchemaPath();
lobby::LobbyStatsSchema LoadGameSchema();

} // namespace middleware::client::test
