/*
 * Drives a Mixer directly with commands and compares the frames it produces, without an engine,
 * files or threads. BankBuilder assembles a bank from short clips, the action helpers describe its
 * events, and the fixture's Post and Apply hand commands to the mixer, which MixMono then runs for
 * an exact number of frames. The clips use small distinct levels, so the sum in one frame tells
 * which voices are sounding. Each Mix advances the voices, so the order and length of the calls
 * are part of what a test checks.
 */
#include "middleware/sound/Mixer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace middleware::sound {
namespace {

constexpr int kRate = 8000;

// The default rate equals the mixer's, so one output frame consumes one sample. With two channels
// the samples are interleaved, left first.
std::shared_ptr<const SoundMedia> MakeClip(std::vector<float> samples, int rate = kRate, int channels = 1)
{
    auto media = std::make_shared<SoundMedia>();
    media->m_SampleRate = rate;
    media->m_Channels = channels;
    media->m_Samples = std::move(samples);
    return media;
}

// Builds a bank in memory, the way the bank reader would.
class BankBuilder {
public:
    // A fresh serial per builder lets kRemoveBank tell two banks of one test apart.
    BankBuilder() { m_Bank->m_Serial = ++s_Serial; }

    // Returns a target holding the sound's index in this bank. Sounds are only appended, so
    // earlier targets stay valid, but a target means nothing in another builder's bank.
    BankTarget AddSound(std::shared_ptr<const SoundMedia> media, bool loop = false, std::uint32_t parameter = kNoParameter)
    {
        BankSound sound;
        sound.m_Name = "sound" + std::to_string(m_Bank->m_Sounds.size());
        sound.m_Media = std::move(media);
        sound.m_FlgLoop = loop;
        sound.m_Parameter = parameter;
        m_Bank->m_Sounds.push_back(std::move(sound));
        return {BankTarget::Kind::kSound, static_cast<std::uint32_t>(m_Bank->m_Sounds.size() - 1)};
    }

    BankTarget AddSwitch(bool byState, const std::string& group, std::map<std::string, BankTarget> cases,
                         const std::string& defaultState, bool follow)
    {
        BankSwitch container;
        container.m_FlgByState = byState;
        container.m_Group = group;
        container.m_DefaultState = defaultState;
        container.m_FlgFollow = follow;
        // Keeps just the index and drops the target's kind, so each case has to be a sound; a
        // switch passed here would be taken for the sound with the same number.
        for (const auto& [state, sound] : cases) container.m_Cases[state] = sound.m_Index;
        m_Bank->m_Switches.push_back(std::move(container));
        return {BankTarget::Kind::kSwitch, static_cast<std::uint32_t>(m_Bank->m_Switches.size() - 1)};
    }

    // The curve is a list of pairs of parameter value and gain, given in ascending order of value.
    // The returned index is what AddSound takes as its parameter.
    std::uint32_t AddParameter(const std::string& name, float defaultValue, std::vector<std::pair<float, float>> curve)
    {
        m_Bank->m_Parameters.push_back(BankParameter{name, defaultValue, std::move(curve)});
        return static_cast<std::uint32_t>(m_Bank->m_Parameters.size() - 1);
    }

    // Returns the event's index, which Post puts straight into the command; no lookup by name is
    // involved.
    std::uint32_t AddEvent(std::vector<BankAction> actions)
    {
        m_Bank->m_Events.push_back(BankEvent{"event" + std::to_string(m_Bank->m_Events.size()), std::move(actions)});
        return static_cast<std::uint32_t>(m_Bank->m_Events.size() - 1);
    }

    // Shares the bank itself, not a snapshot: sounds and events added later also appear in the
    // bank that earlier commands refer to.
    std::shared_ptr<const SoundBank> Get() const { return m_Bank; }

private:
    static inline std::uint64_t s_Serial = 0;
    std::shared_ptr<SoundBank> m_Bank = std::make_shared<SoundBank>();
};

// The target may be left out for actions that name a group instead, as SetGroup does.
BankAction MakeAction(BankAction::Kind kind, BankTarget target = {})
{
    BankAction action;
    action.m_Kind = kind;
    action.m_Target = target;
    return action;
}

BankAction Play(BankTarget target) { return MakeAction(BankAction::Kind::kPlay, target); }

// Without global the action reaches the voices of the object that posts the event; with it, those
// of every object.
BankAction Stop(BankTarget target, bool global = false)
{
    BankAction action = MakeAction(BankAction::Kind::kStop, target);
    action.m_FlgGlobal = global;
    return action;
}

BankAction SetVolume(BankTarget target, float gain)
{
    BankAction action = MakeAction(BankAction::Kind::kSetVolume, target);
    action.m_Gain = gain;
    return action;
}

BankAction SetGroup(BankAction::Kind kind, std::string group, std::string state)
{
    BankAction action = MakeAction(kind);
    action.m_Group = std::move(group);
    action.m_State = std::move(state);
    return action;
}

class MixerTest : public ::testing::Test {
protected:
    // Tests start with a listener present, as most of them check audible samples.
    MixerTest() { SetAudible(true); }

    void SetAudible(bool audible)
    {
        MixCommand command;
        command.m_Kind = MixCommand::Kind::kSetAudible;
        command.m_FlgAudible = audible;
        m_Mixer.Apply(command);
    }

    void Post(const BankBuilder& bank, std::uint32_t event, GameObjectId object = 1)
    {
        MixCommand command;
        command.m_Kind = MixCommand::Kind::kPostEvent;
        command.m_Object = object;
        // Raised before use, so ids start at 1 and no two posts of a test share one.
        command.m_PlayingId = ++m_LastPlayingId;
        command.m_Bank = bank.Get();
        command.m_Event = event;
        m_Mixer.Apply(command);
    }

    // Covers the commands that need no bank or event. Arguments that do not matter to a kind keep
    // their defaults, and the object defaults to all of them.
    void Apply(MixCommand::Kind kind, GameObjectId object = kAllGameObjects, std::string group = {}, std::string state = {},
               float value = 0.0f)
    {
        MixCommand command;
        command.m_Kind = kind;
        command.m_Object = object;
        command.m_Group = std::move(group);
        command.m_State = std::move(state);
        command.m_Value = value;
        m_Mixer.Apply(command);
    }

    // The left channel of the next frames; checks that the right one equals
    // it, as for mono media.
    std::vector<float> MixMono(std::size_t frames)
    {
        // Filled with a value no test expects, so a frame that Mix skips, or adds to instead of
        // overwriting, shows up.
        std::vector<float> stereo(frames * 2, 99.0f);
        m_Mixer.Mix(stereo.data(), frames);
        std::vector<float> left;
        for (std::size_t i = 0; i < frames; ++i) {
            EXPECT_FLOAT_EQ(stereo[2 * i], stereo[2 * i + 1]) << "frame " << i;
            left.push_back(stereo[2 * i]);
        }
        return left;
    }

    static void ExpectSamples(const std::vector<float>& actual, const std::vector<float>& expected)
    {
        // Guards the indexing below. A failure leaves this helper only, and the calling test runs
        // on.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "frame " << i;
    }

    Mixer m_Mixer{kRate};
    PlayingId m_LastPlayingId = 0;
};

TEST_F(MixerTest, PlaysASoundOnceThenStops)
{
    BankBuilder bank;
    const auto sound = bank.AddSound(MakeClip({0.1f, 0.2f, 0.3f, 0.4f}));
    Post(bank, bank.AddEvent({Play(sound)}));
    EXPECT_EQ(m_Mixer.GetVoiceCount(), 1u);
    // Two frames more than the clip holds: the rest is silence, and the voice is gone by the end
    // of the same Mix.
    ExpectSamples(MixMono(6), {0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f});
    EXPECT_EQ(m_Mixer.GetVoiceCount(), 0u);
}

// The engine may drop its own reference to a bank (an unload) while a voice
// of it still plays; the voice then ends on the audio thread. The decoded
// media must not be freed there, but where the game thread takes them.
TEST_F(MixerTest, BankOfAVoiceThatEndsIsFreedWhereTheRetiredBanksAreTaken)
{
    // Watches the bank without keeping it alive, so expired() tells exactly when the last owner
    // let go.
    std::weak_ptr<const SoundBank> watched;
    {
        BankBuilder bank;
        const auto sound = bank.AddSound(MakeClip({0.1f, 0.2f}));
        Post(bank, bank.AddEvent({Play(sound)}));
        // When this scope closes the builder's reference goes too, and what remains is held inside
        // the mixer.
        watched = bank.Get();
    }
    EXPECT_FALSE(watched.expired());
    // Four frames run past the two-sample clip, so the voice ends during this call.
    MixMono(4);
    EXPECT_EQ(m_Mixer.GetVoiceCount(), 0u);
    EXPECT_FALSE(watched.expired()) << "freed inside Mix";
    auto retired = m_Mixer.TakeRetiredBanks();
    EXPECT_EQ(retired.size(), 1u);
    // The vector now holds the last reference, so clearing it frees the bank here, on the caller's
    // thread.
    retired.clear();
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(m_Mixer.TakeRetiredBanks().empty());
}

TEST_F(MixerTest, LoopsStereoAndResampledMedia)
{
    BankBuilder bank;
    const auto loop = bank.AddSound(MakeClip({0.1f, 0.2f, 0.3f}), true);
    Post(bank, bank.AddEvent({Play(loop)}));
    // Seven frames go twice through the three samples and start a third pass, without a gap at the
    // seam.
    ExpectSamples(MixMono(7), {0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f, 0.1f});
    Apply(MixCommand::Kind::kStopAll);

    // Half the output rate: every second frame lies between two samples.
    const auto slow = bank.AddSound(MakeClip({0.0f, 0.4f, 0.8f}, kRate / 2));
    Post(bank, bank.AddEvent({Play(slow)}));
    // The read position moves by 0.5 a frame: 0, 0.5, 1, 1.5, 2, 2.5, 3. At 0.5 the result is
    // halfway from 0.0 to 0.4, so 0.2. At 2.5 there is no next sample and the last one holds;
    // position 3 is past the end.
    ExpectSamples(MixMono(7), {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 0.8f, 0.0f});

    const auto stereo = bank.AddSound(MakeClip({0.1f, -0.1f, 0.2f, -0.2f}, kRate, 2));
    Post(bank, bank.AddEvent({Play(stereo)}));
    std::vector<float> frames(4);
    // Mixed directly, because MixMono insists on equal channels and these differ.
    m_Mixer.Mix(frames.data(), 2);
    ExpectSamples(frames, {0.1f, -0.1f, 0.2f, -0.2f});
}

TEST_F(MixerTest, WithoutAListenerNothingIsHeardButTimePasses)
{
    BankBuilder bank;
    const auto sound = bank.AddSound(MakeClip({0.1f, 0.2f, 0.3f, 0.4f}));
    SetAudible(false);
    Post(bank, bank.AddEvent({Play(sound)}));
    ExpectSamples(MixMono(2), {0.0f, 0.0f});
    SetAudible(true);
    // The two silent frames used up 0.1 and 0.2, so the sound resumes at its third sample rather
    // than at the start.
    ExpectSamples(MixMono(2), {0.3f, 0.4f});
}

TEST_F(MixerTest, ParameterCurveScalesItsSounds)
{
    BankBuilder bank;
    // The default of 4 lies on the point with gain 1, so the sound plays at its own level until a
    // value is set.
    const std::uint32_t volume = bank.AddParameter("volume_parameter_se", 4.0f, {{0.0f, 0.0f}, {4.0f, 1.0f}, {8.0f, 2.0f}});
    const auto sound = bank.AddSound(MakeClip({0.25f}, kRate), true, volume);
    // This sound has no parameter and must stay at 0.125 throughout, which shows that the curve
    // reaches only the sounds tied to it.
    const auto plain = bank.AddSound(MakeClip({0.125f}, kRate), true);
    Post(bank, bank.AddEvent({Play(sound), Play(plain)}));

    struct Case {
        const char* m_What;
        bool m_FlgReset;
        float m_Value;
        float m_Gain;
    };
    const Case cases[] = {
        {"the bank's default", true, 0.0f, 1.0f}, {"between points", false, 2.0f, 0.5f},
        {"on a point", false, 8.0f, 2.0f},        {"beyond the last point", false, 100.0f, 2.0f},
        {"below the first point", false, -3.0f, 0.0f}, {"back to the default", true, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_What);
        if (c.m_FlgReset) Apply(MixCommand::Kind::kResetParameter, kAllGameObjects, "volume_parameter_se");
        else Apply(MixCommand::Kind::kSetParameter, kAllGameObjects, "volume_parameter_se", {}, c.m_Value);
        // One-sample loops give a constant level, so each case needs a single frame. The value 2
        // lies halfway between the points at 0 and 4, giving gain 0.5 and 0.25 * 0.5 + 0.125 =
        // 0.25. Values outside the curve take the gain of the nearest end point.
        ExpectSamples(MixMono(1), {0.25f * c.m_Gain + 0.125f});
    }
}

TEST_F(MixerTest, SwitchPlaysTheCaseOfThePostingObject)
{
    BankBuilder bank;
    const auto calm = bank.AddSound(MakeClip({0.1f}), true);
    const auto loud = bank.AddSound(MakeClip({0.2f}), true);
    const auto music = bank.AddSwitch(false, "music", {{"calm", calm}, {"loud", loud}}, "calm", false);
    const std::uint32_t play = bank.AddEvent({Play(music)});

    // Set before the posts, since this switch does not follow and picks its case when the voice
    // starts.
    Apply(MixCommand::Kind::kSetSwitch, 2, "music", "loud");
    Apply(MixCommand::Kind::kSetSwitch, 3, "music", "unknown");
    Post(bank, play, 1); // unset: the default case
    Post(bank, play, 2);
    Post(bank, play, 3); // unknown value: the default case
    ExpectSamples(MixMono(1), {0.1f + 0.2f + 0.1f});

    // Without "follow" the voice keeps the case it started with.
    Apply(MixCommand::Kind::kSetSwitch, 1, "music", "loud");
    ExpectSamples(MixMono(1), {0.1f + 0.2f + 0.1f});
}

TEST_F(MixerTest, FollowingSwitchChangesPartInStep)
{
    BankBuilder bank;
    const auto partA = bank.AddSound(MakeClip({0.1f, 0.2f, 0.3f, 0.4f}), true);
    const auto partB = bank.AddSound(MakeClip({0.5f, 0.6f, 0.7f, 0.8f}), true);
    const auto music = bank.AddSwitch(false, "music", {{"a", partA}, {"b", partB}}, "a", true);
    Post(bank, bank.AddEvent({Play(music)}));
    ExpectSamples(MixMono(2), {0.1f, 0.2f});
    Apply(MixCommand::Kind::kSetSwitch, 1, "music", "b");
    // Two frames have passed, so part b enters at its third sample, 0.7, and wraps to 0.5 after
    // 0.8. The shared position is then 1, which is why switching back gives 0.2 and not 0.1.
    ExpectSamples(MixMono(3), {0.7f, 0.8f, 0.5f});
    Apply(MixCommand::Kind::kSetSwitch, 1, "music", "a");
    ExpectSamples(MixMono(1), {0.2f});
}

TEST_F(MixerTest, EventsSetStatesAndSwitchesForLaterPlays)
{
    BankBuilder bank;
    const auto calm = bank.AddSound(MakeClip({0.1f}), true);
    const auto tense = bank.AddSound(MakeClip({0.2f}), true);
    const auto byState = bank.AddSwitch(true, "battle", {{"calm", calm}, {"tense", tense}}, "calm", false);
    const auto bySwitch = bank.AddSwitch(false, "mood", {{"calm", calm}, {"tense", tense}}, "calm", false);
    // This event only sets a state and starts no voice; the effect shows when a later event plays
    // the switch.
    const std::uint32_t tenseState = bank.AddEvent({SetGroup(BankAction::Kind::kSetState, "battle", "tense")});
    const std::uint32_t tenseSwitch = bank.AddEvent({SetGroup(BankAction::Kind::kSetSwitch, "mood", "tense")});
    const std::uint32_t playState = bank.AddEvent({Play(byState)});
    const std::uint32_t playSwitch = bank.AddEvent({Play(bySwitch)});

    Post(bank, tenseState, 1);
    Post(bank, playState, 2); // states are global
    ExpectSamples(MixMono(1), {0.2f});
    // Clears the looping voice of the first half, so the next sum holds just the two switch
    // voices.
    Apply(MixCommand::Kind::kStopAll);

    Post(bank, tenseSwitch, 1);
    Post(bank, playSwitch, 1);
    Post(bank, playSwitch, 2); // switches belong to their object
    // Object 1 set its own switch and gets 0.2; object 2 never did and gets the default, 0.1.
    ExpectSamples(MixMono(1), {0.2f + 0.1f});

    Apply(MixCommand::Kind::kSetState, kAllGameObjects, "battle", "calm");
    Post(bank, playState, 3);
    // The two looping voices from before still sound, and the new one plays the calm case: 0.3 +
    // 0.1.
    ExpectSamples(MixMono(1), {0.2f + 0.1f + 0.1f});
}

TEST_F(MixerTest, StopActionsReachTheirObjectOrEveryObject)
{
    BankBuilder bank;
    const auto sound = bank.AddSound(MakeClip({0.1f}), true);
    const auto other = bank.AddSound(MakeClip({0.01f}), true);
    const auto music = bank.AddSwitch(false, "music", {{"a", sound}}, "a", false);
    const std::uint32_t play = bank.AddEvent({Play(sound), Play(other)});
    const std::uint32_t playMusic = bank.AddEvent({Play(music)});
    const std::uint32_t stop = bank.AddEvent({Stop(sound)});
    const std::uint32_t stopEverywhere = bank.AddEvent({Stop(sound, true)});

    Post(bank, play, 1);
    Post(bank, play, 2);
    Post(bank, stop, 1);
    // Each object played 0.11. The stop takes 0.1 from object 1 only, leaving 0.01 there and 0.11
    // at object 2.
    ExpectSamples(MixMono(1), {0.1f + 0.02f});
    Post(bank, playMusic, 1);
    // Stopping a sound also stops a switch that plays it.
    Post(bank, stopEverywhere, 3);
    // Object 3 plays nothing itself, yet its global stop ends object 2's sound and object 1's
    // switch. Two voices of the other sound remain.
    ExpectSamples(MixMono(1), {0.02f});
}

TEST_F(MixerTest, VolumeActionsScaleTheTargetForEveryObject)
{
    BankBuilder bank;
    const auto sound = bank.AddSound(MakeClip({0.2f}), true);
    const auto music = bank.AddSwitch(false, "music", {{"a", sound}}, "a", false);
    Post(bank, bank.AddEvent({Play(sound)}), 1);
    // Posted by object 2 while object 1 is playing: the gain belongs to the target in the bank, so
    // it also reaches voices already running.
    Post(bank, bank.AddEvent({SetVolume(sound, 0.5f)}), 2);
    ExpectSamples(MixMono(1), {0.1f});
    // A switch's volume and its sound's volume multiply.
    Post(bank, bank.AddEvent({Play(music), SetVolume(music, 0.5f)}), 1);
    // The first voice stays at 0.2 * 0.5 = 0.1. The switch voice gets both gains: 0.2 * 0.5 * 0.5
    // = 0.05.
    ExpectSamples(MixMono(1), {0.1f + 0.05f});
    Post(bank, bank.AddEvent({SetVolume(sound, 1.0f), SetVolume(music, 1.0f)}), 1);
    // With both gains back at 1 the two voices give 0.2 each.
    ExpectSamples(MixMono(1), {0.4f});
}

TEST_F(MixerTest, VoicesEndWithTheirObjectOrBank)
{
    BankBuilder first;
    BankBuilder second;
    const std::uint32_t playFirst = first.AddEvent({Play(first.AddSound(MakeClip({0.1f}), true))});
    const std::uint32_t playSecond = second.AddEvent({Play(second.AddSound(MakeClip({0.01f}), true))});
    for (GameObjectId object : {1, 2, 3}) {
        Post(first, playFirst, object);
        Post(second, playSecond, object);
    }
    // Three objects each play 0.1 and 0.01. Each of the next two commands takes one object's 0.11
    // away.
    ExpectSamples(MixMono(1), {0.33f});
    Apply(MixCommand::Kind::kUnregister, 1);
    ExpectSamples(MixMono(1), {0.22f});
    Apply(MixCommand::Kind::kStopAll, 2);
    ExpectSamples(MixMono(1), {0.11f});

    MixCommand removeFirst;
    removeFirst.m_Kind = MixCommand::Kind::kRemoveBank;
    // Built by hand because Apply sets no serial. The serial alone names the bank; the bank itself
    // is not passed.
    removeFirst.m_BankSerial = first.Get()->m_Serial;
    m_Mixer.Apply(removeFirst);
    // Object 3 was the last one playing, and its voice from the second bank survives.
    ExpectSamples(MixMono(1), {0.01f});
    Apply(MixCommand::Kind::kRemoveAllBanks);
    EXPECT_EQ(m_Mixer.GetVoiceCount(), 0u);
}

TEST_F(MixerTest, OutputIsClippedAndVoicesAreCapped)
{
    BankBuilder bank;
    const std::uint32_t loud = bank.AddEvent({Play(bank.AddSound(MakeClip({0.8f, -0.8f}), true))});
    // Ten posts more than the limit; the surplus must not raise the number of voices.
    for (std::size_t i = 0; i < Mixer::kMaxVoices + 10; ++i) Post(bank, loud);
    EXPECT_EQ(m_Mixer.GetVoiceCount(), Mixer::kMaxVoices);
    // The voices run in step, so their sum goes far beyond the range in both directions and is
    // limited to 1 and -1.
    ExpectSamples(MixMono(2), {1.0f, -1.0f});
}

} // namespace
} // namespace middleware::sound
