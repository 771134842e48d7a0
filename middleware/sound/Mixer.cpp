/*
 * Keeps the playing voices and turns them into blocks of output samples. Apply changes the state
 * one command at a time, and Mix reads that state to update following switches, add up voices and
 * streams, and clamp the sum. Each voice shares ownership of its bank; when it ends inside Mix,
 * the pointer goes to m_Retired until TakeRetiredBanks hands it out, so Mix does not drop the last
 * reference. The mixer's own state has no lock, so calls to Apply, Mix and TakeRetiredBanks must
 * not overlap.
 */
#include "middleware/sound/Mixer.h"

#include <algorithm>
#include <cmath>

namespace middleware::sound {

void Mixer::Apply(const MixCommand& command)
{
    using Kind = MixCommand::Kind;
    switch (command.m_Kind) {
    case Kind::kPostEvent:
        PostEvent(command);
        break;
    case Kind::kStopAll:
        std::erase_if(m_Voices, [&](const Voice& voice) {
            return command.m_Object == kAllGameObjects || voice.m_Object == command.m_Object;
        });
        break;
    case Kind::kSetSwitch:
        // Creates the object's table on first use; unregistering the object removes it again.
        m_Switches[command.m_Object][command.m_Group] = command.m_State;
        break;
    case Kind::kSetState:
        m_States[command.m_Group] = command.m_State;
        break;
    case Kind::kSetParameter:
        m_Parameters[command.m_Group] = command.m_Value;
        break;
    case Kind::kResetParameter:
        // With no entry, GetParameterGain falls back to the default value each bank defines.
        m_Parameters.erase(command.m_Group);
        break;
    case Kind::kUnregister:
        std::erase_if(m_Voices, [&](const Voice& voice) { return voice.m_Object == command.m_Object; });
        // Without this, an object registered later under the same id would inherit the old switch
        // values.
        m_Switches.erase(command.m_Object);
        break;
    case Kind::kUnregisterAll:
        m_Voices.clear();
        m_Switches.clear();
        break;
    case Kind::kSetAudible:
        m_FlgAudible = command.m_FlgAudible;
        break;
    case Kind::kRemoveBank:
        std::erase_if(m_Voices, [&](const Voice& voice) { return voice.m_Bank->m_Serial == command.m_BankSerial; });
        // The key is a pair of bank serial and target, so volumes of other banks stay.
        std::erase_if(m_Volumes, [&](const auto& entry) { return entry.first.first == command.m_BankSerial; });
        break;
    case Kind::kRemoveAllBanks:
        m_Voices.clear();
        m_Volumes.clear();
        break;
    case Kind::kAddStream:
        // A stream added twice would be mixed twice, at double loudness.
        if (command.m_Stream && std::find(m_Streams.begin(), m_Streams.end(), command.m_Stream) == m_Streams.end()) {
            m_Streams.push_back(command.m_Stream);
        }
        break;
    case Kind::kRemoveStream:
        std::erase(m_Streams, command.m_Stream);
        break;
    }
}

void Mixer::PostEvent(const MixCommand& command)
{
    const SoundBank& bank = *command.m_Bank;
    if (command.m_Event >= bank.m_Events.size()) return;
    // Actions run in order, so a switch set by an earlier action already applies to a later play
    // of the same event.
    for (const BankAction& action : bank.m_Events[command.m_Event].m_Actions) {
        switch (action.m_Kind) {
        case BankAction::Kind::kPlay:
            Play(command, action.m_Target);
            break;
        case BankAction::Kind::kStop:
            Stop(bank, action.m_Target, command.m_Object, action.m_FlgGlobal);
            break;
        case BankAction::Kind::kSetVolume:
            m_Volumes[{bank.m_Serial, action.m_Target}] = action.m_Gain;
            break;
        case BankAction::Kind::kSetState:
            m_States[action.m_Group] = action.m_State;
            break;
        case BankAction::Kind::kSetSwitch:
            m_Switches[command.m_Object][action.m_Group] = action.m_State;
            break;
        }
    }
}

void Mixer::Play(const MixCommand& command, const BankTarget& target)
{
    // At the limit the new voice is dropped and the running ones go on.
    if (m_Voices.size() >= kMaxVoices) return;
    Voice voice;
    voice.m_PlayingId = command.m_PlayingId;
    voice.m_Object = command.m_Object;
    voice.m_Bank = command.m_Bank;
    voice.m_Target = target;
    // A switch is resolved when it starts; only a following one is resolved again, in Mix.
    voice.m_Sound = target.m_Kind == BankTarget::Kind::kSound
                        ? target.m_Index
                        : ResolveSwitch(*command.m_Bank, command.m_Bank->m_Switches[target.m_Index], command.m_Object);
    m_Voices.push_back(std::move(voice));
}

// Stops voices that played the target, and voices of a switch whose current
// case is the target sound.
void Mixer::Stop(const SoundBank& bank, const BankTarget& target, GameObjectId object, bool global)
{
    std::erase_if(m_Voices, [&](const Voice& voice) {
        if (voice.m_Bank->m_Serial != bank.m_Serial || (!global && voice.m_Object != object)) return false;
        // Stopping sound 2 also ends a switch voice now playing sound 2. Stopping the switch does
        // not end a voice that played sound 2 directly.
        return voice.m_Target == target || (target.m_Kind == BankTarget::Kind::kSound && voice.m_Sound == target.m_Index);
    });
}

std::uint32_t Mixer::ResolveSwitch(const SoundBank&, const BankSwitch& container, GameObjectId object) const
{
    // Stays null while the group has no value. That, and a value without a case, both lead to the
    // default state.
    const std::string* state = nullptr;
    if (container.m_FlgByState) {
        if (const auto found = m_States.find(container.m_Group); found != m_States.end()) state = &found->second;
    } else if (const auto values = m_Switches.find(object); values != m_Switches.end()) {
        if (const auto found = values->second.find(container.m_Group); found != values->second.end()) state = &found->second;
    }
    if (state) {
        if (const auto found = container.m_Cases.find(*state); found != container.m_Cases.end()) return found->second;
    }
    // The bank reader guarantees a case for the default state.
    return container.m_Cases.at(container.m_DefaultState);
}

// A following switch changes its sound in place: the new case continues at
// the same position (wrapped into its length), so parts of equal length stay
// in time.
void Mixer::FollowSwitch(Voice& voice) const
{
    if (voice.m_Target.m_Kind != BankTarget::Kind::kSwitch) return;
    const BankSwitch& container = voice.m_Bank->m_Switches[voice.m_Target.m_Index];
    if (!container.m_FlgFollow) return;
    const std::uint32_t sound = ResolveSwitch(*voice.m_Bank, container, voice.m_Object);
    if (sound == voice.m_Sound) return;
    const SoundMedia& from = *voice.m_Bank->m_Sounds[voice.m_Sound].m_Media;
    const SoundMedia& to = *voice.m_Bank->m_Sounds[sound].m_Media;
    const double seconds = voice.m_Position / from.m_SampleRate;
    // Position 66150 at 44100 Hz is 1.5 s. In a 48000 Hz sound of 48000 frames that is frame
    // 72000, wrapped to 24000.
    voice.m_Position = std::fmod(seconds * to.m_SampleRate, static_cast<double>(to.GetFrameCount()));
    voice.m_Sound = sound;
}

float Mixer::GetParameterGain(const SoundBank& bank, std::uint32_t parameter) const
{
    if (parameter == kNoParameter) return 1.0f;
    const BankParameter& definition = bank.m_Parameters[parameter];
    const auto found = m_Parameters.find(definition.m_Name);
    const float value = found != m_Parameters.end() ? found->second : definition.m_DefaultValue;
    const auto& curve = definition.m_Curve;
    // Beyond its ends the curve holds the end gain. These two returns also ensure that upper is
    // neither the first point nor the end, so upper - 1 is valid.
    if (value <= curve.front().first) return curve.front().second;
    if (value >= curve.back().first) return curve.back().second;
    const auto upper = std::upper_bound(curve.begin(), curve.end(), value,
                                        [](float v, const std::pair<float, float>& point) { return v < point.first; });
    const auto lower = upper - 1;
    // With points 0:1 and 10:0.5, value 4 gives t = 0.4 and a gain of 1 - 0.5 * 0.4 = 0.8.
    const float t = (value - lower->first) / (upper->first - lower->first);
    return lower->second + (upper->second - lower->second) * t;
}

float Mixer::GetVolume(const SoundBank& bank, const BankTarget& target) const
{
    const auto found = m_Volumes.find({bank.m_Serial, target});
    return found != m_Volumes.end() ? found->second : 1.0f;
}

float Mixer::GetGain(const Voice& voice) const
{
    const SoundBank& bank = *voice.m_Bank;
    const BankSound& sound = bank.m_Sounds[voice.m_Sound];
    float gain = sound.m_Gain * GetParameterGain(bank, sound.m_Parameter) * GetVolume(bank, voice.m_Target);
    const BankTarget soundTarget{BankTarget::Kind::kSound, voice.m_Sound};
    // A volume set on a sound also reaches voices that play it through a switch. The test keeps a
    // directly played sound from getting it twice, 0.25 instead of 0.5.
    if (!(voice.m_Target == soundTarget)) gain *= GetVolume(bank, soundTarget);
    return gain;
}

bool Mixer::MixVoice(Voice& voice, float* frames, std::size_t frameCount) const
{
    const BankSound& sound = voice.m_Bank->m_Sounds[voice.m_Sound];
    const SoundMedia& media = *sound.m_Media;
    const std::size_t length = media.GetFrameCount();
    const std::size_t channels = static_cast<std::size_t>(media.m_Channels);
    // Source frames per output frame: 24000 Hz media at a 48000 Hz output advances by 0.5, and
    // interpolation fills the steps between.
    const double step = static_cast<double>(media.m_SampleRate) / m_SampleRate;
    // Worked out once per block. While inaudible, voices are mixed at gain 0 but still advance, so
    // they resume where they would have been.
    const float gain = m_FlgAudible ? GetGain(voice) : 0.0f;
    for (std::size_t i = 0; i < frameCount; ++i) {
        const auto index = static_cast<std::size_t>(voice.m_Position);
        const auto fraction = static_cast<float>(voice.m_Position - static_cast<double>(index));
        // The frame after the last is the first when looping, else the last.
        const std::size_t next = index + 1 < length ? index + 1 : (sound.m_FlgLoop ? 0 : index);
        for (std::size_t c = 0; c < kOutputChannels; ++c) {
            const std::size_t channel = channels == 1 ? 0 : c;
            const float a = media.m_Samples[index * channels + channel];
            const float b = media.m_Samples[next * channels + channel];
            frames[i * kOutputChannels + c] += gain * (a + (b - a) * fraction);
        }
        voice.m_Position += step;
        if (voice.m_Position >= static_cast<double>(length)) {
            // The voice adds nothing to the rest of the block, and false tells Mix to remove it.
            if (!sound.m_FlgLoop) return false;
            // Keeps the fractional part, so a loop does not drift; fmod also copes with a step
            // longer than the sound.
            voice.m_Position = std::fmod(voice.m_Position, static_cast<double>(length));
        }
    }
    return true;
}

void Mixer::Mix(float* frames, std::size_t frameCount)
{
    std::fill(frames, frames + frameCount * kOutputChannels, 0.0f);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_Voices.size(); ++i) {
        Voice& voice = m_Voices[i];
        FollowSwitch(voice);
        if (!MixVoice(voice, frames, frameCount)) {
            m_Retired.push_back(std::move(voice.m_Bank));
            continue;
        }
        // Closes gaps while keeping the voices in order. The slot overwritten has already given up
        // its bank pointer.
        if (kept != i) m_Voices[kept] = std::move(voice);
        ++kept;
    }
    m_Voices.resize(kept);
    for (const std::shared_ptr<StreamVoice>& stream : m_Streams) stream->MixInto(frames, frameCount);
    // Clamped only after everything is added, so loud parts of opposite sign can still cancel out.
    for (std::size_t i = 0; i < frameCount * kOutputChannels; ++i) frames[i] = std::clamp(frames[i], -1.0f, 1.0f);
}

std::vector<std::shared_ptr<const SoundBank>> Mixer::TakeRetiredBanks()
{
    std::vector<std::shared_ptr<const SoundBank>> retired;
    // The swap gives this reserved room to m_Retired, so Mix can then retire up to kMaxVoices
    // banks without allocating.
    retired.reserve(kMaxVoices);
    retired.swap(m_Retired);
    return retired;
}

} // namespace middleware::sound
