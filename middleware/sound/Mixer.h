#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "middleware/sound/SoundBank.h"
#include "middleware/sound/SoundTypes.h"
#include "middleware/sound/StreamVoice.h"

namespace middleware::sound {

// One change to what the mixer plays, queued by the engine's API and applied
// in order at RenderAudio.
struct MixCommand {
    enum class Kind : std::uint8_t {
        kPostEvent,       // m_Bank, m_Event on m_Object as m_PlayingId
        kStopAll,         // m_Object, or every object for kAllGameObjects
        kSetSwitch,       // m_Group = m_State on m_Object
        kSetState,        // m_Group = m_State
        kSetParameter,    // m_Group = m_Value
        kResetParameter,  // m_Group
        kUnregister,      // m_Object
        kUnregisterAll,
        kSetAudible,      // m_FlgAudible
        kRemoveBank,      // m_BankSerial
        kRemoveAllBanks,
        kAddStream,       // m_Stream
        kRemoveStream,    // m_Stream
    };
    Kind m_Kind = Kind::kStopAll;
    GameObjectId m_Object = kAllGameObjects;
    PlayingId m_PlayingId = kInvalidPlayingId;
    std::shared_ptr<const SoundBank> m_Bank;
    std::shared_ptr<StreamVoice> m_Stream;
    std::uint32_t m_Event = 0;
    std::uint64_t m_BankSerial = 0;
    std::string m_Group;
    std::string m_State;
    float m_Value = 0.0f;
    bool m_FlgAudible = false;
};

// The voices and the global and per-object values they depend on. Mixes
// interleaved float stereo at one output rate, resampling each media
// linearly. Not thread-safe: the engine serialises Apply and Mix.
class Mixer {
public:
    // Voices beyond this many are not started; a runaway caller cannot make
    // the audio thread fall behind.
    static constexpr std::size_t kMaxVoices = 256;

    explicit Mixer(int sampleRate) : m_SampleRate(sampleRate) { m_Retired.reserve(kMaxVoices); }

    void Apply(const MixCommand& command);
    // Overwrites frameCount stereo frames with the mix, clipped to -1..1,
    // and moves every voice on; voices that reach their end stop. Runs on
    // the audio thread: a stopped voice's bank reference is kept for
    // TakeRetiredBanks, so that a bank (and its decoded media) whose last
    // holder was the voice is never freed on the audio thread.
    void Mix(float* frames, std::size_t frameCount);

    // The bank references of voices that stopped in Mix since the last
    // call; the caller drops them on its own thread (the game thread, at
    // RenderAudio). Voices start only in Apply, so at most kMaxVoices
    // collect between two calls and Mix never allocates for them.
    std::vector<std::shared_ptr<const SoundBank>> TakeRetiredBanks();

    std::size_t GetVoiceCount() const { return m_Voices.size(); }
    std::size_t GetStreamCount() const { return m_Streams.size(); }

private:
    struct Voice {
        PlayingId m_PlayingId = kInvalidPlayingId;
        GameObjectId m_Object = kInvalidGameObject;
        std::shared_ptr<const SoundBank> m_Bank;
        // What the event played, and the sound heard now (the same sound, or
        // the switch's current case).
        BankTarget m_Target;
        std::uint32_t m_Sound = 0;
        // In frames of the sound's media.
        double m_Position = 0.0;
    };

    void PostEvent(const MixCommand& command);
    void Play(const MixCommand& command, const BankTarget& target);
    void Stop(const SoundBank& bank, const BankTarget& target, GameObjectId object, bool global);

    std::uint32_t ResolveSwitch(const SoundBank& bank, const BankSwitch& container, GameObjectId object) const;
    void FollowSwitch(Voice& voice) const;
    float GetParameterGain(const SoundBank& bank, std::uint32_t parameter) const;
    float GetVolume(const SoundBank& bank, const BankTarget& target) const;
    float GetGain(const Voice& voice) const;
    // False when the voice has reached its end.
    bool MixVoice(Voice& voice, float* frames, std::size_t frameCount) const;

    int m_SampleRate;
    bool m_FlgAudible = false;
    std::vector<Voice> m_Voices;
    // Fed voices (movie sound): mixed while they play, whatever the
    // listeners; added and removed only in Apply, so their last reference
    // is never dropped on the audio thread.
    std::vector<std::shared_ptr<StreamVoice>> m_Streams;
    std::vector<std::shared_ptr<const SoundBank>> m_Retired;
    std::map<std::string, float> m_Parameters;
    std::map<std::string, std::string> m_States;
    std::map<GameObjectId, std::map<std::string, std::string>> m_Switches;
    // Volumes set by events, per bank serial and target.
    std::map<std::pair<std::uint64_t, BankTarget>, float> m_Volumes;
};

} // namespace middleware::sound
