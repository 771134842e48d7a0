#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "middleware/client/ClientHub.h"
#include "middleware/client/lobby/LobbyStatsSchema.h"
#include "tarn_test/CheckoutPaths.h"

namespace tarn_stats_test {

// The game's statistics schema from the program's data folder: its
// statistics, achievements and boards.
inline std::optional<middleware::client::lobby::LobbyStatsSchema> LoadGameSchema()
{
    namespace lobby = middleware::client::lobby;
    std::string error;
    std::optional<lobby::LobbyStatsSchema> schema =
        lobby::LobbyStatsSchema::Load(std::string(TARN_DATA_DIR) + "/" + lobby::LobbyStatsSchema::kFileName, error);
    EXPECT_TRUE(schema) << error;
    return schema;
}

// Gives the hub's statistics service the game's schema.
inline void GiveHubTheGameSchema(middleware::client::ClientHub& hub)
{
    std::optional<middleware::client::lobby::LobbyStatsSchema> schema = LoadGameSchema();
    ASSERT_TRUE(schema);
    ASSERT_TRUE(hub.SetStatsSchema(std::move(*schema)));
}

} // namespace tarn_stats_test
