/*
 * Holds the process-wide rapid-fire rates; a set replaces both, and matches made afterwards use
 * the new ones.
 */
#include "app/command/RapidFireRates.h"

namespace application::command_table_detail {

namespace {

RapidFireRates g_RapidFireRates;

} // namespace

const RapidFireRates& GetRapidFireRates() noexcept { return g_RapidFireRates; }

void SetRapidFireRates(const RapidFireRates& rates) noexcept { g_RapidFireRates = rates; }

} // namespace application::command_table_detail
