#pragma once

#include "app/save/CoinIndicatorEnvironment.h"

namespace application {

// The coin indicator's neighbours in the program: the battle profile, the
// training's key recording, the replay record, the translator, the
// screen-text drawer, the UI event receivers and the sound engine. Start-up
// installs it before it builds the indicator.
CoinIndicatorEnvironment& GetSystemCoinIndicatorEnvironment();

} // namespace application
