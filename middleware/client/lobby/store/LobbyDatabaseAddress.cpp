/*
 * Sorts a database address into a SQLite path or a PostgreSQL connection string and builds a
 * printable label for it. ParseLobbyDatabaseAddress tests the forms in order and keeps the usable
 * text in m_Target, while a PostgreSQL label comes from MaskDatabasePassword. That function picks
 * one of two scanners, for URIs or for keyword=value text, by the same scheme test the parser
 * uses. No state is kept between calls.
 */
#include "middleware/client/lobby/store/LobbyDatabaseAddress.h"

#include <cctype>
#include <utility>

namespace middleware::client::lobby {

namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";
constexpr std::string_view kMask = "***";

bool StartsWithUriScheme(std::string_view text)
{
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

bool IsSpace(char c)
{
    // std::isspace is undefined for negative values, which a plain char may give for bytes above
    // 0x7F, so the byte goes through unsigned char first.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Masks the password in the user information ("USER:PASSWORD@") and in every
// "password=" query parameter of a URI.
std::string MaskUriPassword(std::string_view uri)
{
    std::string masked(uri);
    // The caller has matched a scheme, so "://" is present and the +3 lands on the character after
    // it.
    const std::size_t authorityStart = masked.find("://") + 3;
    std::size_t authorityEnd = masked.find_first_of("/?", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = masked.size();
    const std::size_t at = masked.rfind('@', authorityEnd);
    if (at != std::string::npos && at >= authorityStart) {
        // The first colon matters when it stands before the '@': "ana:pw@db:5432" becomes
        // "ana:***@db:5432", while in "ana@db:5432" the colon belongs to the port and stays.
        const std::size_t colon = masked.find(':', authorityStart);
        if (colon != std::string::npos && colon < at) masked.replace(colon + 1, at - colon - 1, kMask);
    }
    std::size_t query = masked.find('?');
    while (query != std::string::npos) {
        const std::size_t start = query + 1;
        std::size_t end = masked.find('&', start);
        if (end == std::string::npos) end = masked.size();
        // Each pass looks at one parameter, up to the next '&'. In "?a=1&password=pw&b=2" the
        // second pass masks "pw"; end is then set anew, because the replacement changes the
        // string's length.
        if (std::string_view(masked).substr(start, end - start).starts_with("password=")) {
            const std::size_t value = start + 9;
            masked.replace(value, end - value, kMask);
            end = value + kMask.size();
        }
        query = end < masked.size() ? end : std::string::npos;
    }
    return masked;
}

// Masks the value of every "password" keyword of keyword=value pairs, where a
// value is a word or a single-quoted text with backslash escapes.
std::string MaskKeywordPassword(std::string_view text)
{
    std::string masked;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t keyStart = i;
        while (i < text.size() && text[i] != '=' && !IsSpace(text[i])) ++i;
        const std::string_view key = text.substr(keyStart, i - keyStart);
        while (i < text.size() && IsSpace(text[i])) ++i;
        // A word without '=' is copied together with the spaces after it, and the scan goes on
        // from there.
        if (i >= text.size() || text[i] != '=') {
            masked.append(text.substr(keyStart, i - keyStart));
            continue;
        }
        ++i;
        while (i < text.size() && IsSpace(text[i])) ++i;
        const std::size_t valueStart = i;
        if (i < text.size() && text[i] == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i) {
                if (text[i] == '\\') ++i;
            }
            // An open quote ends the loop at the size, a trailing backslash one past it; both come
            // back to the size, so i stays a valid position.
            i = i < text.size() ? i + 1 : text.size();
        } else {
            while (i < text.size() && !IsSpace(text[i])) ++i;
        }
        masked.append(text.substr(keyStart, valueStart - keyStart));
        masked.append(key == "password" ? kMask : text.substr(valueStart, i - valueStart));
        while (i < text.size() && IsSpace(text[i])) masked.push_back(text[i++]);
    }
    return masked;
}

} // namespace

std::optional<LobbyDatabaseAddress> ParseLobbyDatabaseAddress(std::string_view text, std::string& error)
{
    if (text.empty()) {
        error = "no database given";
        return std::nullopt;
    }
    // PostgresLobbyStore hands the target to libpq as a C string, which would end at the first
    // NUL.
    if (text.find('\0') != std::string_view::npos) {
        error = "the database address holds a NUL byte";
        return std::nullopt;
    }
    LobbyDatabaseAddress address;
    // Tested before the '=' rule below, so "sqlite:a=b.db" is a path and gives the target
    // "a=b.db".
    if (text.starts_with(kSqlitePrefix)) {
        address.m_Target = std::string(text.substr(kSqlitePrefix.size()));
        if (address.m_Target.empty()) {
            error = "\"sqlite:\" names no file";
            return std::nullopt;
        }
        address.m_Kind = LobbyDatabaseAddress::Kind::kSqlite;
        address.m_Label = address.m_Target;
        return address;
    }
    if (!StartsWithUriScheme(text) && text.find('=') == std::string_view::npos) {
        // Built in a string of its own and moved: copied into the caller's
        // string, GCC 12 sees an overlapping copy that cannot happen
        // (a false -Wrestrict at -O2 and above).
        std::string message(1, '"');
        message.append(text);
        message.append("\" is neither sqlite:PATH nor a PostgreSQL connection string "
                       "(postgresql://... or key=value ...)");
        error = std::move(message);
        return std::nullopt;
    }
    address.m_Kind = LobbyDatabaseAddress::Kind::kPostgres;
    address.m_Target = std::string(text);
    address.m_Label = MaskDatabasePassword(text);
    return address;
}

std::string MaskDatabasePassword(std::string_view connection)
{
    return StartsWithUriScheme(connection) ? MaskUriPassword(connection) : MaskKeywordPassword(connection);
}

} // namespace middleware::client::lobby
