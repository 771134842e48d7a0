#include "app/battle/PlayerController.h"

namespace application {

// Trials and tutorials follow the lists their scripts build; until the
// checkers are in, no list is kept and nothing is counted.
void PlayerController::AddTrialList(std::int32_t, bool, std::int32_t, bool) {}
void PlayerController::CheckTrialAction(std::int32_t, bool, bool, bool) {}
void PlayerController::RestartTrial(bool) {}
void PlayerController::SetTutorialCommandData(std::int32_t, std::int32_t, std::int32_t, bool) {}
void PlayerController::CheckTutorialAction(std::int32_t, bool, bool) {}
bool PlayerController::IsStatisticsCountable() const { return false; }
void PlayerController::RegisterSkillHit(std::int32_t, std::int32_t) {}

} // namespace application
