#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/online/match/OnlineMemberStatus.h"

namespace application {

// The matches running in a player-match lobby and the lobby detail: the
// owner keeps up to four pairs of member numbers (match slots 1 to 4) and a
// detail value per member slot, and publishes them as its member data; every
// other member mirrors them from there. Member numbers are 1 to 9 (slot + 1),
// so every published value is one decimal digit.
class LobbyMatchList {
public:
    static constexpr int kSlotCount = 9;
    static constexpr int kMatchCount = 4;
    // Length of the published detail and pair texts.
    static constexpr std::size_t kDetailTextSize = kSlotCount;
    static constexpr std::size_t kPairTextSize = 2;

    struct DetailEntry {
        std::uint8_t m_MemberNo = 0;
        std::uint16_t m_Value = 0;
        bool operator==(const DetailEntry&) const = default;
    };
    struct Pair {
        std::int32_t m_First = 0;
        std::int32_t m_Second = 0;
        bool operator==(const Pair&) const = default;
    };
    using Statuses = std::array<OnlineMemberStatus, kSlotCount>;

    std::array<DetailEntry, kSlotCount> m_MemberDetail{};
    // The pairs of match slots 1 to 4; (0, 0) is free.
    std::array<Pair, kMatchCount> m_MatchIdList{};
    // The pairs as published (the owner) or as read from the owner.
    std::array<Pair, kMatchCount> m_PublishedPairs{};
    // Flag 0 is always set; flags 1 to 4 tell which match slots are in use.
    std::array<std::uint8_t, kMatchCount + 1> m_MatchSlotUsed{1, 0, 0, 0, 0};

    // Records the match of members a and b in the first free match slot and
    // marks both members' statuses; answers the slot (1 to 4), -1 when all
    // are in use. A pair whose member has no slot or has left is not
    // recorded (the statuses already marked stay until the next renumbering),
    // and a pair already recorded keeps its slot and claims no second one.
    int DecidedMatch(std::int32_t a, std::int32_t b, Statuses& statuses);
    // Ends the published match (a, b) (in that order only). The caller
    // checks that the local player owns the room.
    void CloseMatch_toHost(std::int32_t a, std::int32_t b);
    // Brings the members' match numbers in line with the published pairs and
    // recomputes which match slots are used.
    void RenumberLobbyMatches(Statuses& statuses, std::int32_t memberLimit);
    // The slot's entry gets its member number (when it has none) and the
    // slot as its value; slots outside 0..8 change nothing.
    void SetLobbyDetailMember(int slot);
    // Whether member `memberNo` is the first player of its match: scanning
    // the recorded pairs in order, it is found as a first id before it is
    // found as a second one.
    bool IsFirstPlayer(std::int32_t memberNo) const;
    // Frees the four recorded pairs.
    void ClearMatchIdList() { m_MatchIdList.fill(Pair{}); }

    // The texts published as member data.
    std::string GetDetailText() const;
    std::string GetPairText(int index) const;
    // Takes a detail text of exactly nine decimal digits; false (nothing
    // changed) for anything else.
    bool ApplyDetailText(const std::string& text);
    // Takes the pair text of match slot index + 1 (exactly two decimal
    // digits) as its published pair, and as its recorded pair too when
    // `alsoRecorded`; false (nothing changed) for anything else.
    bool ApplyPairText(int index, const std::string& text, bool alsoRecorded);

    static bool IsDigits(const std::string& text, std::size_t count) noexcept;
};

} // namespace application
