#pragma once

namespace application {

// Installs what the battle serves the animation objects: its environment
// (pause state, camera, colour effects, audience, player port, the battle's
// objects), the event table of the named action events, and the archive
// classes of the fighter hooks. Idempotent; always returns true, so that a
// battle source file can install it from a static initialiser.
//
// Every battle file whose state the objects consult installs it that way:
// a program or test that links any of them sees the objects reach the
// battle, exactly as when the objects named those singletons themselves.
// Declared here, below every part of the battle, so that each may install
// it; defined with the match, which knows all of them.
bool InstallBattleAnimEnvironment();

} // namespace application
