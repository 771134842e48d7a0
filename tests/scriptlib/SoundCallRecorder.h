/*
 * Takes the place of the sound engine's backend for as long as an object of it lives, and keeps
 * the calls that tests look at as lines of text in the order they arrive. Events, parameters,
 * states and switches are written down; the remaining calls give a fixed answer and leave no
 * trace. A test runs some code, then takes the lines and compares them.
 */
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "middleware/sound/SoundEngine.h"
#include "middleware/sound/SoundEngineBackend.h"

namespace tarn_test {

namespace sound = middleware::sound;

// Records the sound engine calls that the libraries make, as text.
class SoundCallRecorder final : public sound::SoundEngineBackend {
public:
    // The backend being replaced is kept so that the destructor can put it back; nested recorders
    // must therefore end in the reverse order of their start.
    SoundCallRecorder() : m_Previous(sound::SoundEngine::SetBackendForTesting(this)) {}
    ~SoundCallRecorder() override { sound::SoundEngine::SetBackendForTesting(m_Previous); }
    // A copy would put the previous backend back a second time when it is destroyed.
    SoundCallRecorder(const SoundCallRecorder&) = delete;
    SoundCallRecorder& operator=(const SoundCallRecorder&) = delete;

    // Hands over the lines so far and leaves an empty list, so the next call returns only what
    // came later.
    std::vector<std::string> TakeCalls() { return std::exchange(m_Calls, {}); }

    bool Initialize(const sound::InitSettings&) override { return true; }
    void Terminate() override {}
    bool IsInitialized() override { return true; }
    void RenderAudio() override {}
    sound::Result PrepareBank(sound::PreparationType, const std::string&, sound::BankCallback callback,
                              void* cookie) override
    {
        // The completion callback runs before this function returns, so a caller never waits for a
        // bank; a null callback is skipped.
        if (callback) callback(sound::kResultSuccess, cookie);
        return sound::kResultSuccess;
    }
    sound::Result ClearBanks() override { return sound::kResultSuccess; }
    bool GetStartupEvent(const std::string&, std::string&) override { return false; }
    sound::Result RegisterGameObject(sound::GameObjectId, const char*) override { return sound::kResultSuccess; }
    sound::Result UnregisterGameObject(sound::GameObjectId) override { return sound::kResultSuccess; }
    sound::Result UnregisterAllGameObjects() override { return sound::kResultSuccess; }
    sound::Result SetDefaultListeners(std::span<const sound::GameObjectId>) override { return sound::kResultSuccess; }
    sound::Result SetPosition(sound::GameObjectId, const sound::Transform&) override { return sound::kResultSuccess; }
    sound::PlayingId PostEvent(const std::string& name, sound::GameObjectId) override
    {
        // The game object is left out of the text, here and in the calls below, so tests cannot
        // tell objects apart.
        m_Calls.push_back("PostEvent " + name);
        return 1;
    }
    void StopAll(sound::GameObjectId) override {}
    sound::Result SetRTPCValue(const std::string& name, float value, sound::GameObjectId) override
    {
        char text[64];
        // Seven significant digits hide the error of widening a float: 4.3f becomes about
        // 4.30000019 as a double and is still written as 4.3, while zero is written as 0.
        std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
        m_Calls.push_back("SetRTPCValue " + name + " " + text);
        return sound::kResultSuccess;
    }
    sound::Result ResetRTPCValue(const std::string& name, sound::GameObjectId) override
    {
        m_Calls.push_back("ResetRTPCValue " + name);
        return sound::kResultSuccess;
    }
    sound::Result SetState(const std::string& group, const std::string& state) override
    {
        m_Calls.push_back("SetState " + group + " " + state);
        return sound::kResultSuccess;
    }
    sound::Result SetSwitch(const std::string& group, const std::string& state, sound::GameObjectId) override
    {
        m_Calls.push_back("SetSwitch " + group + " " + state);
        return sound::kResultSuccess;
    }
    bool MixOutput(float*, std::size_t) override { return false; }

private:
    sound::SoundEngineBackend* m_Previous;
    std::vector<std::string> m_Calls;
};

} // namespace tarn_test
