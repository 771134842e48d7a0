/*
 * Exercises the real engine through its static functions: bank files are read on its own thread,
 * calls are checked at once, and their effect on the sound waits for RenderAudio. The fixture
 * writes a small bank to a temporary folder, and BankReports turns the asynchronous answers into
 * something a test can wait for. Most tests use manual output, where MixOutput pulls an exact
 * number of frames and the samples can be compared. The engine is shared by the whole process, so
 * each test has to leave it stopped.
 */
#include "middleware/sound/SoundEngine.h"
#include "middleware/sound/StreamVoice.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SoundTestFiles.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"

namespace middleware::sound {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;

constexpr int kRate = 8000;
constexpr GameObjectId kListener = 10000;
constexpr GameObjectId kEmitter = 1;

// Collects the engine's bank reports and the threads they came from.
class BankReports {
public:
    // Static so that it fits the engine's plain function pointer; the cookie carries the object to
    // report to.
    static void Receive(Result result, void* self) { static_cast<BankReports*>(self)->Add(result); }

    // Also asks the engine to unload "plain" from inside the callback, which
    // must not deadlock.
    static void ReceiveAndUnload(Result result, void* self)
    {
        // Passes no callback, so the unload adds nothing to the results. It comes before the
        // report, so a test that has seen the report knows this call has returned.
        SoundEngine::PrepareBank(PreparationType::kUnload, "plain", nullptr, nullptr);
        Receive(result, self);
    }

    // Waits (bounded) for count reports in all.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_Mutex);
        // The predicate is checked before waiting, so reports that came earlier count as well.
        // After the time limit it returns false instead of hanging the test run.
        return m_Signal.wait_for(lock, std::chrono::seconds(20), [&] { return m_Results.size() >= count; });
    }

    std::vector<Result> GetResults()
    {
        // Returns a copy, since the engine thread may still be adding.
        std::lock_guard lock(m_Mutex);
        return m_Results;
    }

    std::vector<std::thread::id> GetThreads()
    {
        std::lock_guard lock(m_Mutex);
        return m_Threads;
    }

private:
    void Add(Result result)
    {
        {
            std::lock_guard lock(m_Mutex);
            // Both lists grow under one lock, so the same index in each belongs to the same
            // report.
            m_Results.push_back(result);
            m_Threads.push_back(std::this_thread::get_id());
        }
        // Notified after the lock is released, so the woken test does not run straight into a held
        // mutex.
        m_Signal.notify_all();
    }

    std::mutex m_Mutex;
    std::condition_variable m_Signal;
    std::vector<Result> m_Results;
    std::vector<std::thread::id> m_Threads;
};

class SoundEngineTest : public ::testing::Test {
protected:
    SoundEngineTest()
    {
        // Has to be set before SDL opens its audio; the dummy driver lets the device test run on
        // machines without sound hardware. The last argument replaces a value already set.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A clip at the engine's rate, so the mix shows its samples unchanged.
        m_Folder.Write("clips/tone.wav", sound_test::MakeWav(kRate, 1, 16, {8192, 16384, -8192, 4096}));
        // The tone plays once and follows the parameter, whose default of 1 gives gain 1. The hum
        // loops and has no parameter, so it serves where a sound has to keep playing.
        m_Folder.Write("plain.bank", "tarn-sound-bank 1\n"
                                     "parameter volume_parameter_se 1 0:0 1:1 4:2\n"
                                     "sound tone clips/tone.wav parameter volume_parameter_se\n"
                                     "sound hum clips/tone.wav loop\n"
                                     "event se_tone play tone\n"
                                     "event se_hum play hum\n"
                                     "startup se_hum\n");
    }

    void TearDown() override
    {
        // Runs also after a failed ASSERT. It has to happen before the fixture's members go away,
        // because pending callbacks still point to m_Reports and the banks lie in m_Folder.
        SoundEngine::Terminate();
        SoundEngine::SetInitializeFailureForTesting(false);
    }

    bool Start(OutputMode mode = OutputMode::kManual, int rate = kRate, std::string basePath = {})
    {
        InitSettings settings;
        // An empty path selects the temporary folder, so just the demo test passes its own.
        settings.m_BasePath = basePath.empty() ? m_Folder.Path() : basePath;
        settings.m_SampleRate = rate;
        settings.m_OutputMode = mode;
        return SoundEngine::Initialize(settings);
    }

    // Starts the engine with a listener and one emitter.
    void StartWithObjects(int rate = kRate, std::string basePath = {})
    {
        // A failed ASSERT here leaves only this helper; the test itself continues.
        ASSERT_TRUE(Start(OutputMode::kManual, rate, std::move(basePath)));
        ASSERT_EQ(SoundEngine::RegisterGameObject(kListener, "Listener (Default)"), kResultSuccess);
        ASSERT_EQ(SoundEngine::SetDefaultListeners(std::vector<GameObjectId>{kListener}), kResultSuccess);
        ASSERT_EQ(SoundEngine::RegisterGameObject(kEmitter), kResultSuccess);
    }

    // Makes one request and waits for its answer, so tests can read it like an ordinary call. A
    // refused request returns at once, as no report will follow. It relies on no other reported
    // request being open, or the last result could belong to that one.
    Result Prepare(PreparationType type, const std::string& name)
    {
        // Counted before the request, because the report may arrive before PrepareBank has even
        // returned.
        const std::size_t before = m_Reports.GetResults().size();
        const Result accepted = SoundEngine::PrepareBank(type, name, &BankReports::Receive, &m_Reports);
        if (accepted != kResultSuccess) return accepted;
        EXPECT_TRUE(m_Reports.WaitFor(before + 1));
        return m_Reports.GetResults().back();
    }

    std::vector<float> MixMono(std::size_t frames)
    {
        // Checks that manual mixing is accepted and keeps the left channel only; the right one is
        // not compared here.
        std::vector<float> stereo(frames * 2);
        EXPECT_TRUE(SoundEngine::MixOutput(stereo.data(), frames));
        std::vector<float> left;
        for (std::size_t i = 0; i < frames; ++i) left.push_back(stereo[2 * i]);
        return left;
    }

    // Measures loudness regardless of sign: 0.25 and -0.25 give 0.25, where a plain average would
    // give 0. The list must not be empty, as the sum is divided by its size.
    static double RootMeanSquare(const std::vector<float>& samples)
    {
        double sum = 0.0;
        for (const float sample : samples) sum += static_cast<double>(sample) * sample;
        return std::sqrt(sum / static_cast<double>(samples.size()));
    }

    tarn_test::CapturingLog m_Log;
    sound_test::TempSoundFolder m_Folder;
    BankReports m_Reports;
};

TEST_F(SoundEngineTest, StartsOnTheSdlDeviceAndStopsOnce)
{
    ASSERT_TRUE(Start(OutputMode::kDevice));
    EXPECT_TRUE(SoundEngine::IsInitialized());
    // Starting a running engine again succeeds and needs no second Terminate.
    EXPECT_TRUE(Start(OutputMode::kDevice));
    EXPECT_EQ(SoundEngine::RegisterGameObject(kEmitter), kResultSuccess);
    EXPECT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    EXPECT_NE(SoundEngine::PostEvent("se_hum", kEmitter), kInvalidPlayingId);
    SoundEngine::RenderAudio();
    // The device pulls the mix itself.
    float frames[4];
    // Refused in device mode, since a second reader would take frames away from the device.
    EXPECT_FALSE(SoundEngine::MixOutput(frames, 2));

    SoundEngine::Terminate();
    EXPECT_FALSE(SoundEngine::IsInitialized());
    // A second stop does nothing, and the calls after it answer with their error values.
    SoundEngine::Terminate();
    EXPECT_EQ(SoundEngine::PostEvent("se_hum", kEmitter), kInvalidPlayingId);
    EXPECT_EQ(SoundEngine::PrepareBank(PreparationType::kLoad, "plain", nullptr, nullptr), kResultNotInitialized);
}

TEST_F(SoundEngineTest, RefusesToStartWhenToldOrWithAnUnusableRate)
{
    SoundEngine::SetInitializeFailureForTesting(true);
    EXPECT_FALSE(Start());
    SoundEngine::SetInitializeFailureForTesting(false);
    // A rate of 100 is refused. The start at the end shows that neither failure leaves anything
    // behind that blocks a later one.
    EXPECT_FALSE(Start(OutputMode::kManual, 100));
    EXPECT_FALSE(SoundEngine::IsInitialized());
    EXPECT_TRUE(Start());
}

TEST_F(SoundEngineTest, BanksAreReportedFromTheEngineThread)
{
    StartWithObjects();
    EXPECT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    // The report must come from another thread, so callers have to guard what their callback
    // touches.
    EXPECT_NE(m_Reports.GetThreads().front(), std::this_thread::get_id());
    std::string startup;
    ASSERT_TRUE(SoundEngine::GetStartupEvent("plain", startup));
    EXPECT_EQ(startup, "se_hum");
    EXPECT_FALSE(SoundEngine::GetStartupEvent("absent", startup));
}

TEST_F(SoundEngineTest, OneNameIsPreparedOnceAndCounted)
{
    StartWithObjects();
    EXPECT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    EXPECT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    EXPECT_EQ(Prepare(PreparationType::kUnload, "plain"), kResultSuccess);
    // Two loads and one unload leave a count of one, so the event is still there. The next unload
    // brings it to zero and the event is gone; one more finds no bank.
    EXPECT_NE(SoundEngine::PostEvent("se_tone", kEmitter), kInvalidPlayingId);
    EXPECT_EQ(Prepare(PreparationType::kUnload, "plain"), kResultSuccess);
    EXPECT_EQ(SoundEngine::PostEvent("se_tone", kEmitter), kInvalidPlayingId);
    EXPECT_EQ(Prepare(PreparationType::kUnload, "plain"), kResultIdNotFound);
}

TEST_F(SoundEngineTest, FaultyBanksLoadNothingAndSayWhere)
{
    // The first three lines are valid and the fourth names a missing sound, so the fault appears
    // only after an event has been read.
    m_Folder.Write("bad.bank", "tarn-sound-bank 1\n"
                               "sound tone clips/tone.wav\n"
                               "event se_bad play tone\n"
                               "event se_bad play nothing\n");
    StartWithObjects();
    EXPECT_EQ(Prepare(PreparationType::kLoad, "bad"), kResultInvalidFile);
    EXPECT_TRUE(m_Log.Contains("> SoundEngine: bank not loaded: " + m_Folder.Path() +
                               "bad.bank:4: no sound or switch named \"nothing\" above this line"));
    // The valid event before the faulty line must not stay behind either: a bank is taken whole or
    // not at all.
    EXPECT_EQ(SoundEngine::PostEvent("se_bad", kEmitter), kInvalidPlayingId);
    EXPECT_EQ(Prepare(PreparationType::kLoad, "absent"), kResultFileNotFound);
}

// A pipe with no writer would block the bank thread for ever (and
// Terminate, which waits for it); only regular files are read.
TEST_F(SoundEngineTest, BanksAndMediaThatAreNotRegularFilesAreRefused)
{
    ASSERT_EQ(::mkfifo((m_Folder.Path() + "pipe.bank").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((m_Folder.Path() + "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(m_Folder.Path() + "folder.bank");
    m_Folder.Write("piped_media.bank", "tarn-sound-bank 1\n"
                                       "sound tone pipe.wav\n");
    StartWithObjects();
    EXPECT_EQ(Prepare(PreparationType::kLoad, "pipe"), kResultInvalidFile);
    EXPECT_TRUE(m_Log.Contains(m_Folder.Path() + "pipe.bank: not a regular file")) << m_Log.GetText();
    EXPECT_EQ(Prepare(PreparationType::kLoad, "folder"), kResultInvalidFile);
    // The bank file itself is fine here; its media is the pipe, and that is enough to refuse the
    // whole bank.
    EXPECT_EQ(Prepare(PreparationType::kLoad, "piped_media"), kResultInvalidFile);
    EXPECT_TRUE(m_Log.Contains("media \"pipe.wav\": not a regular file")) << m_Log.GetText();
    // Called here on purpose: if the bank thread were stuck opening a pipe, the test would hang at
    // this point.
    SoundEngine::Terminate();
}

TEST_F(SoundEngineTest, NamesOutsideTheSoundFolderAreRefusedWithoutAReport)
{
    StartWithObjects();
    // Covers an empty name, a step up at the front and in the middle, an absolute path, a
    // backslash and a leading dot.
    for (const char* name : {"", "../plain", "/tmp/plain", "voice/../../plain", "voice\\plain", "./plain"}) {
        EXPECT_EQ(SoundEngine::PrepareBank(PreparationType::kLoad, name, &BankReports::Receive, &m_Reports),
                  kResultInvalidParameter)
            << name;
    }
    // Reports come in request order, so only this one arrives.
    EXPECT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    // A report for one of the refused names would have come first and raised this number.
    EXPECT_EQ(m_Reports.GetResults().size(), 1u);
}

TEST_F(SoundEngineTest, CallsAreCheckedAgainstObjectsAndEvents)
{
    StartWithObjects();
    ASSERT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    EXPECT_EQ(SoundEngine::RegisterGameObject(kInvalidGameObject), kResultInvalidParameter);
    EXPECT_EQ(SoundEngine::RegisterGameObject(kAllGameObjects), kResultInvalidParameter);
    // Object 2 is never registered, so the calls that name it must fail although the event and the
    // engine are fine.
    EXPECT_EQ(SoundEngine::PostEvent("se_tone", 2), kInvalidPlayingId);
    EXPECT_EQ(SoundEngine::PostEvent("se_unknown", kEmitter), kInvalidPlayingId);
    const PlayingId first = SoundEngine::PostEvent("se_tone", kEmitter);
    EXPECT_NE(first, kInvalidPlayingId);
    // The same event posted twice gives two different ids, one for each playing.
    EXPECT_NE(SoundEngine::PostEvent("se_tone", kEmitter), first);
    EXPECT_EQ(SoundEngine::SetSwitch("music", "a", 2), kResultIdNotFound);
    EXPECT_EQ(SoundEngine::SetPosition(2, Transform{}), kResultIdNotFound);
    EXPECT_EQ(SoundEngine::SetPosition(kEmitter, Transform{}), kResultSuccess);
    // Parameters are accepted for the global scope only, so even a registered object is refused
    // here.
    EXPECT_EQ(SoundEngine::SetRTPCValue("volume_parameter_se", 1.0f, kEmitter), kResultInvalidParameter);
    // A value that is not a number is turned away before it can reach the mix.
    EXPECT_EQ(SoundEngine::SetRTPCValue("volume_parameter_se", std::nanf("")), kResultInvalidParameter);
    EXPECT_EQ(SoundEngine::UnregisterGameObject(2), kResultIdNotFound);
    EXPECT_EQ(SoundEngine::UnregisterGameObject(kEmitter), kResultSuccess);
    EXPECT_EQ(SoundEngine::PostEvent("se_tone", kEmitter), kInvalidPlayingId);
}

TEST_F(SoundEngineTest, PostedEventIsMixedAndAParameterScalesIt)
{
    StartWithObjects();
    ASSERT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    // The clip's 16-bit samples divided by 32768: 8192 gives 0.25, 16384 gives 0.5.
    const std::vector<float> tone = {0.25f, 0.5f, -0.25f, 0.125f};

    struct Case {
        const char* m_What;
        bool m_FlgSet;
        float m_Value;
        float m_Gain;
    };
    const Case cases[] = {
        {"the bank's default", false, 0.0f, 1.0f},
        {"half way up the curve", true, 0.5f, 0.5f},
        {"the top of the curve", true, 4.0f, 2.0f},
        {"silenced", true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_What);
        if (c.m_FlgSet) {
            // The value 0.5 lies halfway between 0:0 and 1:1, so the gain is 0.5; 4 is the last
            // point, with gain 2. The first case sets nothing and uses the default.
            ASSERT_EQ(SoundEngine::SetRTPCValue("volume_parameter_se", c.m_Value), kResultSuccess);
        }
        ASSERT_NE(SoundEngine::PostEvent("se_tone", kEmitter), kInvalidPlayingId);
        // Nothing changes before the frame's render.
        EXPECT_THAT(MixMono(2), Each(0.0f));
        SoundEngine::RenderAudio();
        // One frame more than the clip: the last must be silent, which also means no voice runs on
        // into the next case.
        const std::vector<float> mixed = MixMono(5);
        for (std::size_t i = 0; i < tone.size(); ++i) EXPECT_FLOAT_EQ(mixed[i], tone[i] * c.m_Gain) << i;
        EXPECT_EQ(mixed[4], 0.0f);
    }
    // The last case left the value at 0, so hearing 0.25 again proves that the default is back.
    ASSERT_EQ(SoundEngine::ResetRTPCValue("volume_parameter_se"), kResultSuccess);
    SoundEngine::PostEvent("se_tone", kEmitter);
    SoundEngine::RenderAudio();
    EXPECT_FLOAT_EQ(MixMono(1)[0], 0.25f);
}

TEST_F(SoundEngineTest, OnlyARegisteredDefaultListenerHears)
{
    ASSERT_TRUE(Start());
    ASSERT_EQ(SoundEngine::RegisterGameObject(kEmitter), kResultSuccess);
    ASSERT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    // The hum loops, so it is still running when a listener appears later.
    SoundEngine::PostEvent("se_hum", kEmitter);
    SoundEngine::RenderAudio();
    EXPECT_THAT(MixMono(4), Each(0.0f));

    // The listener is named before it is registered; the order does not matter, but both are
    // needed.
    SoundEngine::SetDefaultListeners(std::vector<GameObjectId>{kListener});
    SoundEngine::RegisterGameObject(kListener);
    SoundEngine::RenderAudio();
    // The four unheard frames were one full pass of the loop, so the first audible sample is again
    // 0.25.
    EXPECT_FLOAT_EQ(MixMono(1)[0], 0.25f);

    // The id is still the default listener, but no longer a registered object, so the sound falls
    // silent.
    SoundEngine::UnregisterGameObject(kListener);
    SoundEngine::RenderAudio();
    EXPECT_THAT(MixMono(4), Each(0.0f));
}

TEST_F(SoundEngineTest, UnloadingAndClearingStopWhatTheBanksPlay)
{
    StartWithObjects();
    ASSERT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    SoundEngine::PostEvent("se_hum", kEmitter);
    SoundEngine::RenderAudio();
    EXPECT_FLOAT_EQ(MixMono(1)[0], 0.25f);
    ASSERT_EQ(Prepare(PreparationType::kUnload, "plain"), kResultSuccess);
    // The unload has been reported, but the voice ends in the mix only once this render passes the
    // change on.
    SoundEngine::RenderAudio();
    EXPECT_THAT(MixMono(4), Each(0.0f));

    ASSERT_EQ(Prepare(PreparationType::kLoad, "plain"), kResultSuccess);
    SoundEngine::PostEvent("se_hum", kEmitter);
    SoundEngine::RenderAudio();
    EXPECT_FLOAT_EQ(MixMono(1)[0], 0.25f);
    // Drops the bank without an unload per load and, unlike PrepareBank, takes no callback to wait
    // for.
    EXPECT_EQ(SoundEngine::ClearBanks(), kResultSuccess);
    SoundEngine::RenderAudio();
    EXPECT_THAT(MixMono(4), Each(0.0f));
    EXPECT_EQ(SoundEngine::PostEvent("se_hum", kEmitter), kInvalidPlayingId);
}

TEST_F(SoundEngineTest, EveryAcceptedRequestIsReportedOnceAlsoWhenStopping)
{
    ASSERT_TRUE(Start());
    constexpr std::size_t kRequests = 40;
    for (std::size_t i = 0; i < kRequests; ++i) {
        // Every second request unloads from inside its callback, which mixes nested calls into the
        // queue while the engine is stopping.
        const auto callback = i % 2 ? &BankReports::ReceiveAndUnload : &BankReports::Receive;
        ASSERT_EQ(SoundEngine::PrepareBank(PreparationType::kLoad, "plain", callback, &m_Reports), kResultSuccess);
    }
    // Called with requests probably still waiting. It must return only after their reports, as the
    // results are read right after without a wait.
    SoundEngine::Terminate();
    const std::vector<Result> results = m_Reports.GetResults();
    EXPECT_EQ(results.size(), kRequests);
    // How many finish before the stop depends on timing, so either result is accepted; the total
    // is what must be exact.
    for (const Result result : results) EXPECT_TRUE(result == kResultSuccess || result == kResultCancelled) << result;
}

// The bundled demo data: its banks load, the music's start-up event plays
// the first part, the switch picks the second, and the menu sound plays.
TEST_F(SoundEngineTest, DemoBanksLoadAndPlay)
{
    constexpr int kDemoRate = 22050;
    // Uses the sound data in the source tree and its rate instead of the temporary folder.
    StartWithObjects(kDemoRate, std::string(TARN_SOURCE_DIR) + "/data/sound/");
    for (const char* bank : {"Init", "bgm", "system_se"}) {
        EXPECT_EQ(Prepare(PreparationType::kLoad, bank), kResultSuccess) << bank;
    }
    std::string startup;
    ASSERT_TRUE(SoundEngine::GetStartupEvent("bgm", startup));

    // Stops the part before, so it cannot leak into the new recording, and sets the switch before
    // posting, so that the start-up event begins with the wanted part. The changes are queued and
    // take effect together at the render. It returns 11025 frames.
    const auto playHalfSecond = [&](const char* part) {
        SoundEngine::StopAll();
        SoundEngine::SetSwitch("music", part, kEmitter);
        EXPECT_NE(SoundEngine::PostEvent(startup, kEmitter), kInvalidPlayingId);
        SoundEngine::RenderAudio();
        return MixMono(kDemoRate / 2);
    };
    const std::vector<float> partA = playHalfSecond("part_a");
    const std::vector<float> partB = playHalfSecond("part_b");
    EXPECT_GT(RootMeanSquare(partA), 0.02);
    EXPECT_GT(RootMeanSquare(partB), 0.02);
    std::vector<float> difference;
    for (std::size_t i = 0; i < partA.size(); ++i) difference.push_back(partA[i] - partB[i]);
    // Both parts being loud does not prove that they differ; subtracting them frame by frame would
    // give about 0 if the switch had no effect.
    EXPECT_GT(RootMeanSquare(difference), 0.02);

    // The music volume setting silences it; the menu sound still plays.
    SoundEngine::SetRTPCValue("volume_parameter_bgm", 0.0f);
    EXPECT_NE(SoundEngine::PostEvent("se_decide", kEmitter), kInvalidPlayingId);
    SoundEngine::RenderAudio();
    EXPECT_GT(RootMeanSquare(MixMono(kDemoRate / 5)), 0.02);
    // By now 4410 frames, a fifth of a second, have passed and the menu sound is over. Complete
    // silence shows that the music was really muted.
    EXPECT_THAT(MixMono(kDemoRate / 10), Each(0.0f));

    // So does the online screens' challenger chime.
    EXPECT_NE(SoundEngine::PostEvent("se_online_challenger", kEmitter), kInvalidPlayingId);
    SoundEngine::RenderAudio();
    EXPECT_GT(RootMeanSquare(MixMono(kDemoRate / 5)), 0.02);
}

TEST_F(SoundEngineTest, StreamVoiceIsMixedFromTheNextRenderWithoutAListenerUntilRemoved)
{
    ASSERT_TRUE(Start());
    EXPECT_EQ(SoundEngine::GetSampleRate(), kRate);
    auto voice = std::make_shared<StreamVoice>(kRate, 16);
    const std::vector<float> frames = {0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, -0.5f, -0.5f};
    // Four stereo frames, eight values; Write takes and returns frames, not samples.
    ASSERT_EQ(voice->Write(frames.data(), 4), 4u);
    voice->SetPlaying(true);
    ASSERT_EQ(SoundEngine::AddStreamVoice(voice), kResultSuccess);
    EXPECT_EQ(MixMono(2), (std::vector<float>{0.0f, 0.0f})) << "added at the next RenderAudio";
    SoundEngine::RenderAudio();
    EXPECT_EQ(MixMono(2), (std::vector<float>{0.25f, 0.5f}));
    ASSERT_EQ(SoundEngine::RemoveStreamVoice(voice), kResultSuccess);
    // The removal, too, is queued until this render; without it the voice would still be in the
    // mix below.
    SoundEngine::RenderAudio();
    EXPECT_EQ(MixMono(2), (std::vector<float>{0.0f, 0.0f}));
    // Four frames went in and two were mixed. The silent mixes before adding and after removing
    // took none from the voice.
    EXPECT_EQ(voice->GetQueuedFrames(), 2u);
    SoundEngine::Terminate();
    EXPECT_EQ(SoundEngine::AddStreamVoice(voice), kResultNotInitialized);
    // A stopped engine has no rate and answers 0.
    EXPECT_EQ(SoundEngine::GetSampleRate(), 0);
}

} // namespace
} // namespace middleware::sound
