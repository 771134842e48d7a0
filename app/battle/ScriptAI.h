#pragma once

#include "halde/HdRefCountable.h"

namespace application {

// The computer opponent's input source, as the player controller holds it:
// a side driven by the computer has one, a human side none. Its script, its
// input words and its training options come with the AI.
class ScriptAI : public halde::HdRefCountable<ScriptAI, int> {};

} // namespace application
