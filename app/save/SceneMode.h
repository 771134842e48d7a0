#pragma once

namespace application {

// The numbers of the scene modes that the program's rules test
// (CoinIndicator::GetSceneMode; the coin indicator's table gives every
// mode's name).
inline constexpr int kSceneModeNone = 0;
inline constexpr int kSceneModeTutorial = 3;
inline constexpr int kSceneModeArcade = 4;
inline constexpr int kSceneModeStory = 5;
inline constexpr int kSceneModeVersus = 6;
inline constexpr int kSceneModeOnline = 8;
inline constexpr int kSceneModeReplay = 9;
inline constexpr int kSceneModeTrial = 12;
inline constexpr int kSceneModeTimeAttack = 13;
inline constexpr int kSceneModeSurvival = 14;
inline constexpr int kSceneModeOnlineArcade = 21;

} // namespace application
