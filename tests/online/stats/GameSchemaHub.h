#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "middleware/client/ClientHub.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"

namespace tarn_stats_test {

// Gives the hub's statistics service the game's schema (the program's data
// folder): its statistics, achievements and boards.
inline void GiveHubTheGameSchema(middleware::client::ClientHub& hub)
{
    namespace lobby = middleware::client::lobby;
    std::string error;
    std::optional<lobby::LobbyStatsSchema> schema =
        lobby::LobbyStatsSchema::Load(std::string(TARN_DATA_DIR) + "/" + lobby::LobbyStatsSchema::kFileName, error);
    ASSERT_TRUE(schema) << error;
    ASSERT_TRUE(hub.SetStatsSchema(std::move(*schema)));
}

} // namespace tarn_stats_test
