#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace application {

// What the scripts' `Online` table keeps between its calls: the online
// screens' error dialog and message, the lobby's matching-offer stamps and
// cool time, the quick search's two numbers and the matching wait. It lives
// in the online device, built with it, so that every script state and
// every frame sees one copy; the table's functions are its only writers,
// on the game thread.
class OnlineLuaLibraryState {
public:
    // Lobby member numbers run from 1 to kMatchingOfferMemberCount.
    static constexpr int kMatchingOfferMemberCount = 9;
    static constexpr std::int32_t kInitialMatchingOfferCoolTime = 120;
    static constexpr std::int32_t kInitialMatchingWaitLimit = 180;
    // Both quick-search numbers until the scripts first set them.
    static constexpr std::int32_t kNoSimpleSearchRoomNum = -1;

    bool IsInvertedErrorDialog() const noexcept { return m_FlgInvertedErrorDialog; }
    void SetInvertedErrorDialog(bool value) noexcept { m_FlgInvertedErrorDialog = value; }

    // The seconds-since-start stamp of member number memberNo: set by a
    // matching offer, 0 until then and for numbers outside 1 to 9. Setting
    // answers false (and changes nothing) for those numbers.
    std::uint64_t GetMatchingOfferTime(int memberNo) const noexcept;
    bool SetMatchingOfferTime(int memberNo, std::uint64_t seconds) noexcept;
    std::int32_t GetMatchingOfferCoolTime() const noexcept { return m_MatchingOfferCoolTime; }

    // The two quick-search numbers and the milliseconds-since-start stamp of
    // their last setting.
    void SetSimpleSearchRoomNums(std::int32_t first, std::int32_t second, std::uint32_t nowMs) noexcept;
    std::pair<std::int32_t, std::int32_t> GetSimpleSearchRoomNums() const noexcept
    {
        return {m_SimpleSearchRoomNums[0], m_SimpleSearchRoomNums[1]};
    }
    std::uint32_t GetSimpleSearchRoomNumTime() const noexcept { return m_SimpleSearchRoomNumTime; }

    // The matching wait, in seconds since program start. The wait is over
    // once the unsigned difference now - start reaches the limit; a clock
    // read before the start wraps round and so counts as over too.
    void StartMatchingWait(std::uint64_t nowSeconds) noexcept { m_MatchingWaitStart = nowSeconds; }
    bool IsMatchingWaitingMax(std::uint64_t nowSeconds) const noexcept;
    std::uint64_t GetMatchingWaitStart() const noexcept { return m_MatchingWaitStart; }
    std::int32_t GetMatchingWaitLimit() const noexcept { return m_MatchingWaitLimit; }

    const std::string& GetErrMessage() const noexcept { return m_ErrMessage; }
    void SetErrMessage(std::string_view text) { m_ErrMessage.assign(text); }
    bool IsErrMessageDisplayed() const noexcept { return m_FlgErrMessageDisplayed; }
    void SetErrMessageDisplayed(bool value) noexcept { m_FlgErrMessageDisplayed = value; }

private:
    bool m_FlgInvertedErrorDialog = false;
    std::array<std::uint64_t, kMatchingOfferMemberCount> m_MatchingOfferTimes{};
    std::int32_t m_MatchingOfferCoolTime = kInitialMatchingOfferCoolTime;
    std::array<std::int32_t, 2> m_SimpleSearchRoomNums{kNoSimpleSearchRoomNum, kNoSimpleSearchRoomNum};
    std::uint32_t m_SimpleSearchRoomNumTime = 0;
    std::uint64_t m_MatchingWaitStart = 0;
    std::int32_t m_MatchingWaitLimit = kInitialMatchingWaitLimit;
    std::string m_ErrMessage;
    bool m_FlgErrMessageDisplayed = false;
};

} // namespace application
