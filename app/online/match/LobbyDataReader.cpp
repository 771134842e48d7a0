/*
 * Turns the text that lobby members publish into checked numbers, ids, slots and strings. Each
 * public read fetches its text through ReadText, directly or by way of another read, and then
 * parses or measures it. Empty text counts as absent and gives the fallback silently; a bad value
 * goes to LogRefusal, which prints each distinct refusal once until its record is cleared. The
 * reader keeps no lobby values, so a later call sees what the matchmaking object returns then. The
 * one changing state is the set of logged refusals, guarded by a mutex.
 */
#include "app/online/match/LobbyDataReader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "app/onlinebase/LobbyDataKeys.h"
#include "halde/HdDebuggerLog.h"
#include "middleware/client/ClientIdentity.h"
#include "middleware/client/ClientMatchmaking.h"

namespace application {

namespace {

// A decimal of digits only that fits `Value`.
template <class Value>
std::optional<Value> ParseDecimal(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    Value value = 0;
    const char* end = text.data() + text.size();
    // For an unsigned type from_chars takes no sign and skips no blanks, and it reports overflow
    // as an error. Comparing stop with end refuses trailing text: "12x" stops at the x. As a
    // 32-bit value 4294967295 passes and 4294967296 does not.
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

bool IsDecimal(std::string_view text)
{
    // The empty test is needed because all_of is true for an empty range.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "-" and digits: a number that, taken as unsigned, is larger than any cap.
bool IsNegativeDecimal(std::string_view text)
{
    return text.size() >= 2 && text.front() == '-' && IsDecimal(text.substr(1));
}

// Each text completes the sentence LogRefusal begins with the lobby and the key.
const char* NameOf(LobbyDataReader::Fault fault)
{
    switch (fault) {
    case LobbyDataReader::Fault::NotANumber: return "is not an unsigned 32-bit number";
    case LobbyDataReader::Fault::Negative: return "is negative and reads as its cap";
    case LobbyDataReader::Fault::TooLarge: return "is too large";
    case LobbyDataReader::Fault::NotAUserId: return "names no user";
    case LobbyDataReader::Fault::TooLong: return "is too long";
    case LobbyDataReader::Fault::SlotOutOfRange: return "is no slot";
    case LobbyDataReader::Fault::NotDigits: return "has not the expected number of decimal digits";
    }
    // Reached by a value outside the enumeration; the switch has no default, so a compiler can
    // warn about a new fault left without words.
    return "is refused";
}

} // namespace

// ----- Lobby data ----------------------------------------------------------------------------------

std::optional<std::uint32_t> LobbyDataReader::ReadNumber(std::uint64_t lobbyId, const char* key) const
{
    const std::string text = ReadText(lobbyId, 0, key);
    if (text.empty()) return std::nullopt;
    const std::optional<std::uint32_t> value = ParseDecimal<std::uint32_t>(text);
    // The caller gets the same empty result for absent and malformed text; the log line is what
    // tells them apart.
    if (!value) LogRefusal(lobbyId, 0, key, Fault::NotANumber);
    return value;
}

std::int32_t LobbyDataReader::ReadCapped(std::uint64_t lobbyId, const char* key, std::int32_t fallback,
                                         std::int32_t cap) const
{
    const std::string text = ReadText(lobbyId, 0, key);
    if (text.empty()) return fallback;
    if (const std::optional<std::uint32_t> value = ParseDecimal<std::uint32_t>(text)) {
        // The minimum is taken unsigned, before the cast, so a huge value cannot turn negative and
        // slip under the cap. This relies on a cap of 0 or more. With fallback 3 and cap 4, "2"
        // gives 2 and "4000000000" gives 4.
        return static_cast<std::int32_t>(std::min<std::uint32_t>(*value, static_cast<std::uint32_t>(cap)));
    }
    // ParseDecimal refuses a minus sign, so negatives arrive here. With fallback 3 and cap 4, "-1"
    // gives 4, while "abc" and "4294967296" go on to the fallback 3.
    if (IsNegativeDecimal(text)) {
        LogRefusal(lobbyId, 0, key, Fault::Negative);
        return cap;
    }
    LogRefusal(lobbyId, 0, key, Fault::NotANumber);
    return fallback;
}

std::int32_t LobbyDataReader::ReadInt(std::uint64_t lobbyId, const char* key, std::int32_t fallback) const
{
    const std::optional<std::uint32_t> value = ReadNumber(lobbyId, key);
    // Malformed text was already logged by ReadNumber, so nothing more is printed.
    if (!value) return fallback;
    // 2147483647 is the last value that passes; 2147483648 would not survive the cast as a
    // positive number.
    if (*value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        LogRefusal(lobbyId, 0, key, Fault::TooLarge);
        return fallback;
    }
    return static_cast<std::int32_t>(*value);
}

std::uint32_t LobbyDataReader::ReadLobbyNumber(std::uint64_t lobbyId) const
{
    // A lobby that publishes "0" cannot be told from one without a usable number.
    return ReadNumber(lobbyId, LobbyDataKeys::kLobbyNumber).value_or(0);
}

std::optional<std::uint64_t> LobbyDataReader::ReadUserId(std::uint64_t lobbyId, const char* key) const
{
    return ParseUserId(lobbyId, 0, key, ReadText(lobbyId, 0, key));
}

std::string LobbyDataReader::ReadLocation(std::uint64_t lobbyId) const
{
    return CheckLocation(lobbyId, 0, ReadText(lobbyId, 0, LobbyDataKeys::kLocation));
}

bool LobbyDataReader::IsListedVersion(std::uint64_t lobbyId) const
{
    // Differs from the listed version, so a lobby without the key, or with a refused value, does
    // not count as listed.
    constexpr std::int32_t kUnversioned = 1;
    return ReadInt(lobbyId, LobbyDataKeys::kBetaVersion, kUnversioned) == LobbyDataKeys::kListedVersion;
}

bool LobbyDataReader::IsFriendsOnly(std::uint64_t lobbyId) const
{
    // Absent, refused and other numbers all read as open to everyone.
    return ReadInt(lobbyId, LobbyDataKeys::kFriendsOnly, 0) == 1;
}

RoomOption LobbyDataReader::ReadListedOption(std::uint64_t lobbyId) const
{
    // Values a room without the key lists, and the largest it may list.
    constexpr std::int32_t kUnknownMatchingType = 4;
    constexpr std::int32_t kDefaultRoundTime = 3;
    constexpr std::int32_t kMaxRoundTime = 4;
    constexpr std::int32_t kDefaultTwo = 2;
    constexpr std::int32_t kDefaultPeople = 8;

    RoomOption option;
    // Init comes first, so the fields assigned below stand over whatever it sets.
    option.Init(ReadInt(lobbyId, LobbyDataKeys::kMatchingType, kUnknownMatchingType));
    option.m_RoomName = ReadText(lobbyId, 0, LobbyDataKeys::kLobbyName);
    // Here the fallback lies below the cap: a missing time reads as 3, while "9" or "-1" reads as
    // 4.
    option.m_RoundTime = ReadCapped(lobbyId, LobbyDataKeys::kPlayTime, kDefaultRoundTime, kMaxRoundTime);
    // Fallback and cap are equal here, so missing, malformed, negative and oversized texts all
    // read as 2. The same holds for the other fields read this way below, with 8 for the capacity.
    option.m_VoiceChat = ReadCapped(lobbyId, LobbyDataKeys::kVoiceChat, kDefaultTwo, kDefaultTwo);
    option.m_PlayerLevel = ReadCapped(lobbyId, LobbyDataKeys::kPlayerLevel, kDefaultTwo, kDefaultTwo);
    // Filled in without reading the lobby's own version; IsListedVersion is the test for that.
    option.m_Version = LobbyDataKeys::kListedVersion;
    option.m_VsMode = ReadCapped(lobbyId, LobbyDataKeys::kVsMode, kDefaultTwo, kDefaultTwo);
    option.m_CharacterMode = ReadCapped(lobbyId, LobbyDataKeys::kCharacterModeType, kDefaultTwo, kDefaultTwo);
    option.m_PeopleCapacity = ReadCapped(lobbyId, LobbyDataKeys::kPeopleCapacity, kDefaultPeople, kDefaultPeople);
    const std::int32_t members = m_Matchmaking.GetNumLobbyMembers(lobbyId);
    // Nine members are listed as 9, ten as -1.
    option.m_PeopleNumber = members < kListedMemberLimit ? members : -1;
    return option;
}

// ----- Member data ---------------------------------------------------------------------------------

std::optional<std::int32_t> LobbyDataReader::ReadMemberSlot(std::uint64_t lobbyId, std::uint64_t member) const
{
    const std::string text = ReadText(lobbyId, member, MemberDataKeys::kMemberId);
    if (text.empty()) return 0;
    // Separates numbers that fit no slot from text that is no number. "8" gives slot 8; "9", "-1"
    // and a number too long for 32 bits place nobody; "abc" falls through to slot 0.
    if (IsDecimal(text) || IsNegativeDecimal(text)) {
        const std::optional<std::uint32_t> value = ParseDecimal<std::uint32_t>(text);
        if (value && *value < static_cast<std::uint32_t>(kSlotCount)) return static_cast<std::int32_t>(*value);
        LogRefusal(lobbyId, member, MemberDataKeys::kMemberId, Fault::SlotOutOfRange);
        return std::nullopt;
    }
    // A member that wrote no number counts as slot 0, as one that wrote
    // nothing does.
    LogRefusal(lobbyId, member, MemberDataKeys::kMemberId, Fault::NotANumber);
    return 0;
}

std::optional<std::uint64_t> LobbyDataReader::ReadMemberUserId(std::uint64_t lobbyId, std::uint64_t member,
                                                               const char* key) const
{
    return ParseUserId(lobbyId, member, key, ReadText(lobbyId, member, key));
}

std::string LobbyDataReader::ReadMemberLocation(std::uint64_t lobbyId, std::uint64_t member) const
{
    return CheckLocation(lobbyId, member, ReadText(lobbyId, member, MemberDataKeys::kLocation));
}

std::optional<std::uint32_t> LobbyDataReader::ReadMemberNumber(std::uint64_t lobbyId, std::uint64_t member,
                                                              const char* key) const
{
    const std::string text = ReadText(lobbyId, member, key);
    if (text.empty()) return std::nullopt;
    const std::optional<std::uint32_t> value = ParseDecimal<std::uint32_t>(text);
    if (!value) LogRefusal(lobbyId, member, key, Fault::NotANumber);
    return value;
}

std::optional<std::string> LobbyDataReader::ReadMemberDigits(std::uint64_t lobbyId, std::uint64_t member,
                                                             const char* key, std::size_t count) const
{
    std::string text = ReadText(lobbyId, member, key);
    if (text.empty()) return std::nullopt;
    // The digits stay text, so leading zeros survive: for a count of 4, "0012" is returned as it
    // is and "12" is refused.
    if (text.size() != count || !IsDecimal(text)) {
        LogRefusal(lobbyId, member, key, Fault::NotDigits);
        return std::nullopt;
    }
    return text;
}

// After this, a refusal that was already printed is printed again when it next occurs.
void LobbyDataReader::ClearLoggedRefusals()
{
    std::lock_guard lock(m_LogMutex);
    m_LoggedRefusals.clear();
}

// ----- Helpers ---------------------------------------------------------------------------------------

std::string LobbyDataReader::ReadText(std::uint64_t lobbyId, std::uint64_t member, const char* key) const
{
    // Member 0 stands for the lobby itself, so a member read called with id 0 takes the lobby's
    // data instead.
    return member == 0 ? m_Matchmaking.GetLobbyData(lobbyId, key)
                       : m_Matchmaking.GetLobbyMemberData(lobbyId, member, key);
}

std::optional<std::uint64_t> LobbyDataReader::ParseUserId(std::uint64_t lobbyId, std::uint64_t member,
                                                          const char* key, const std::string& text) const
{
    if (text.empty()) return std::nullopt;
    const std::optional<std::uint64_t> id = ParseDecimal<std::uint64_t>(text);
    // Parsing alone is not enough: a well-formed 64-bit number must also pass the client's user id
    // check.
    if (!id || !middleware::client::IsValidUserId(*id)) {
        LogRefusal(lobbyId, member, key, Fault::NotAUserId);
        return std::nullopt;
    }
    return id;
}

std::string LobbyDataReader::CheckLocation(std::uint64_t lobbyId, std::uint64_t member, std::string text) const
{
    // Counts bytes, not characters. Exactly 1023 pass; a longer text is dropped whole, since a cut
    // one would be a different location.
    if (text.size() <= kMaxLocationBytes) return text;
    LogRefusal(lobbyId, member, LobbyDataKeys::kLocation, Fault::TooLong);
    return {};
}

void LobbyDataReader::LogRefusal(std::uint64_t lobbyId, std::uint64_t member, const char* key, Fault fault) const
{
    {
        // The lock covers the set alone and is released before printing, so a slow log does not
        // hold up other threads.
        std::lock_guard lock(m_LogMutex);
        // Other programs supply the bad values, so the set needs a bound. Emptying it may let an
        // old refusal be printed a second time.
        if (m_LoggedRefusals.size() >= kLoggedRefusalLimit) m_LoggedRefusals.clear();
        // The key is stored as a string, so equal key texts match even from different pointers.
        // The member is part of the entry, so two members with the same fault are logged
        // separately.
        if (!m_LoggedRefusals.emplace(lobbyId, member, key, fault).second) return;
    }
    if (member == 0) {
        halde::DebugLogPrintf("> OnlineMatchingImpl: lobby %llu: lobby data \"%s\" %s\n",
                              static_cast<unsigned long long>(lobbyId), key, NameOf(fault));
    } else {
        halde::DebugLogPrintf("> OnlineMatchingImpl: lobby %llu: member data \"%s\" of %llu %s\n",
                              static_cast<unsigned long long>(lobbyId), key,
                              static_cast<unsigned long long>(member), NameOf(fault));
    }
}

} // namespace application
