#pragma once

namespace middleware::sound::SoundEngine {

// Starts the sound engine. Starting a running engine changes nothing and
// answers true. Answers false when the engine cannot start (or the test seam
// asks it to fail); the engine then stays stopped.
bool Initialize();

// Stops the engine; stopping a stopped engine does nothing.
void Terminate();

bool IsInitialized();

// Makes every following Initialize fail until cleared again.
void SetInitializeFailureForTesting(bool fail);

} // namespace middleware::sound::SoundEngine
