/*
 * Enforces the rules that lobby data, member data, persona names and search filters have to meet.
 * ApplyDataSet checks a set against the key, value and total limits before it touches the map,
 * measuring the present total through CountDataBytes. PassesFilter reads the stored text as a
 * number through ParseLobbyNumber and then compares it. No state is kept between calls; the
 * functions work on their arguments alone.
 */
#include "middleware/client/lobby/LobbyRecords.h"

#include <charconv>

namespace middleware::client::lobby {

std::size_t CountDataBytes(const LobbyData& data) noexcept
{
    std::size_t bytes = 0;
    for (const auto& [key, value] : data) bytes += key.size() + value.size();
    return bytes;
}

LobbyRefusal ApplyDataSet(LobbyData& data, std::size_t cap, std::string_view key, std::string_view value, bool& changed)
{
    if (key.empty() || key.size() > kMaxKeyBytes) return LobbyRefusal::BadKey;
    if (value.size() > kMaxValueBytes) return LobbyRefusal::BadValue;
    const std::string keyText(key);
    const auto found = data.find(keyText);
    const std::string_view stored = found == data.end() ? std::string_view() : std::string_view(found->second);
    // An absent key counts as stored empty, so removing one that isn't there ends here as no
    // change, and the erase below has a valid iterator.
    changed = stored != value;
    if (!changed) return LobbyRefusal::None;
    const std::size_t before = CountDataBytes(data);
    const std::size_t removed = found == data.end() ? 0 : key.size() + stored.size();
    const std::size_t added = value.empty() ? 0 : key.size() + value.size();
    // The total is worked out before the map is touched: with 100 bytes held, replacing a 6-byte
    // value under a 4-byte key by a 10-byte one gives 100 - 10 + 14 = 104.
    if (before - removed + added > cap) return LobbyRefusal::DataFull;
    if (value.empty()) {
        data.erase(found);
    } else {
        data[keyText] = std::string(value);
    }
    return LobbyRefusal::None;
}

std::string CleanPersonaName(std::string_view name)
{
    std::size_t cut = name.size();
    if (cut > kMaxPersonaNameBytes) {
        // The name is longer than the cut, so name[cut] can be read. With a two-byte character at
        // bytes 62 and 63, the cut steps back from 63 to 62.
        cut = kMaxPersonaNameBytes;
        // Step back over continuation bytes (10xxxxxx) to the start of the
        // character that the cut would split.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u) --cut;
    }
    std::string clean(name.substr(0, cut));
    for (char& c : clean) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20u || byte == 0x7Fu) c = '?';
    }
    return clean;
}

std::optional<std::int64_t> ParseLobbyNumber(std::string_view text) noexcept
{
    std::int64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no spaces and takes no plus sign; "12a" leaves next at the a, and a number
    // beyond 64 bits sets error.
    if (text.empty() || error != std::errc{} || next != end) return {};
    return value;
}

bool PassesFilter(const LobbyData& data, const LobbyNumericalFilter& filter)
{
    const auto found = data.find(filter.m_Key);
    if (found == data.end()) return true;
    const std::optional<std::int64_t> value = ParseLobbyNumber(found->second);
    if (!value) return false;
    switch (filter.m_Comparison) {
    case LobbyComparison::EqualToOrLessThan: return *value <= filter.m_Value;
    case LobbyComparison::LessThan: return *value < filter.m_Value;
    case LobbyComparison::Equal: return *value == filter.m_Value;
    case LobbyComparison::GreaterThan: return *value > filter.m_Value;
    case LobbyComparison::EqualToOrGreaterThan: return *value >= filter.m_Value;
    case LobbyComparison::NotEqual: return *value != filter.m_Value;
    }
    return false;
}

const char* GetLobbyRefusalName(LobbyRefusal refusal) noexcept
{
    switch (refusal) {
    case LobbyRefusal::None: return "none";
    case LobbyRefusal::NotSignedIn: return "not signed in";
    case LobbyRefusal::NoSuchLobby: return "no such lobby";
    case LobbyRefusal::NotMember: return "not a member of the lobby";
    case LobbyRefusal::NotOwner: return "not the lobby's owner";
    case LobbyRefusal::BadKey: return "key of 0 or more than 255 bytes";
    case LobbyRefusal::BadValue: return "value of more than 4,096 bytes";
    case LobbyRefusal::DataFull: return "data above its cap";
    case LobbyRefusal::BadChat: return "chat entry of 0 or more than 3,072 bytes";
    case LobbyRefusal::BadFilters: return "bad search filters";
    case LobbyRefusal::BadTicket: return "bad ticket";
    }
    return "unknown";
}

} // namespace middleware::client::lobby
