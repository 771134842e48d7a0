#pragma once

namespace application::command_table_detail {

// The presses per second that a rapid-fire step asks for: weak ("/") and
// strong ("%"). Process-wide, read by every match; 4.0 and 8.0 until the
// command file has run, then the values of GameParams.Player. Written and
// read on the game thread only.
struct RapidFireRates {
    float m_Weak = 4.0f;
    float m_Strong = 8.0f;
};

const RapidFireRates& GetRapidFireRates() noexcept;
void SetRapidFireRates(const RapidFireRates& rates) noexcept;

} // namespace application::command_table_detail
