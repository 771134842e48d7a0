#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace middleware::client::lobby::stats_detail {

// A value bound to a statement: an integer, text, or bytes.
struct StatsParameter {
    enum class Kind { Integer, Text, Bytes };
    Kind m_Kind = Kind::Integer;
    std::int64_t m_Integer = 0;
    std::string m_Bytes;

    static StatsParameter Integer(std::int64_t value) { return {Kind::Integer, value, {}}; }
    // 64-bit ids and handles are stored as their bits, signed.
    static StatsParameter Id(std::uint64_t value) { return Integer(static_cast<std::int64_t>(value)); }
    static StatsParameter Text(std::string_view text) { return {Kind::Text, 0, std::string(text)}; }
    static StatsParameter Bytes(std::span<const std::uint8_t> bytes)
    {
        return {Kind::Bytes, 0, std::string(bytes.begin(), bytes.end())};
    }
};

// A column of a row: NULL, an integer, or text and bytes alike.
using StatsCell = std::variant<std::monostate, std::int64_t, std::string>;
using StatsRow = std::vector<StatsCell>;

// One connection to the database, in its dialect. Statements are our own
// SQL with the values bound as ?1..?N (each dialect spells them its way);
// nothing a user sends ever becomes SQL text.
class StatsConnection {
public:
    virtual ~StatsConnection() = default;

    // Runs a statement; its rows, when it has any, go to `rows`. False with
    // the database's reason in error.
    virtual bool Run(const char* sql, std::span<const StatsParameter> parameters, std::vector<StatsRow>* rows,
                     std::string& error) = 0;
    virtual bool Begin(std::string& error) = 0;
    virtual bool Commit(std::string& error) = 0;
    virtual void Rollback() = 0;
    // The database as log lines name it (a password masked).
    virtual const std::string& GetLabel() const = 0;
};

} // namespace middleware::client::lobby::stats_detail
