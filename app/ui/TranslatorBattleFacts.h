#pragma once

#include <cstdint>

namespace application {

// What the message translation asks of the running match, answered by the
// battle's side of the program (above the UI): the win count that the
// versus limit is held against and the characters that the winning and the
// losing avatar selectors name.
class TranslatorBattleFacts {
public:
    virtual ~TranslatorBattleFacts() = default;

    // The win count of the first side, side 0 before side 1, that is playing
    // and still has members who have not retired; 0 when neither side is.
    virtual std::uint32_t GetPlayingSideWinCount() = 0;
    // The winning side's fighting member, or its last member when every
    // member retired; -1 without members.
    virtual std::int32_t GetWinnerCharacter() = 0;
    // The losing side's last member; -1 without members.
    virtual std::int32_t GetLoserCharacter() = 0;
};

} // namespace application
