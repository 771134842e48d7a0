#pragma once

#include <string_view>

namespace middleware::client::lobby {

// Whether text is well-formed UTF-8: no over-long forms, no UTF-16
// surrogates, nothing above U+10FFFF.
bool IsWellFormedUtf8(std::string_view text);

// The one rule for the names the lobby service keeps in its database
// (persona names, statistic, achievement, board and file names), the same
// on SQLite and PostgreSQL: well-formed UTF-8 without NUL. PostgreSQL's
// text cannot hold NUL or bytes that are not UTF-8, so a name either
// database could not keep whole is refused before it reaches either.
bool IsValidLobbyName(std::string_view name);

} // namespace middleware::client::lobby
