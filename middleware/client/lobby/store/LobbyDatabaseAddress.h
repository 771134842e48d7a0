#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace middleware::client::lobby {

// Where the lobby service keeps its accounts: "sqlite:PATH" (a file), or a
// PostgreSQL connection string, either a URI ("postgresql://USER:PASSWORD@
// HOST:PORT/DATABASE?...", "postgres://...") or keyword=value pairs
// ("host=... dbname=... password=..."). The text comes from the command line
// or the environment; it is checked here and parsed in full by libpq.
struct LobbyDatabaseAddress {
    enum class Kind { kSqlite, kPostgres };

    Kind m_Kind = Kind::kSqlite;
    // The file's path, or the whole connection string.
    std::string m_Target;
    // The text for log lines and messages: the path, or the connection string
    // with its password as "***".
    std::string m_Label;
};

// The address of text, or nothing with a reason in error: empty text, a NUL
// byte, "sqlite:" without a path, or text that is neither form.
std::optional<LobbyDatabaseAddress> ParseLobbyDatabaseAddress(std::string_view text, std::string& error);

// A PostgreSQL connection string with the value of every password (the URI's
// user information and "password" parameters, a "password" keyword) replaced
// by "***". A quoted value left open masks everything after it.
std::string MaskDatabasePassword(std::string_view connection);

} // namespace middleware::client::lobby
