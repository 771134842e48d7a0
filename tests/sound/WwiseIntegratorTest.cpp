/*
 * Tests WwiseIntegrator, its game objects and its banks on two levels. The first fixture puts a
 * fake engine underneath, which records calls as text and finishes bank loads on demand, so exact
 * call order and every load outcome can be checked. The second runs the real engine with files on
 * disk and waits for its bank thread. In both, frames are simulated by calling the Renderer's
 * hooks, which is where audio is rendered, start-up music is posted and load sets are polled.
 */
#include "app/sound/WwiseIntegrator.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeSoundEngine.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/CheckoutPaths.h"
#include "app/core/Renderer.h"
#include "app/io/FileContentsRef.h"
#include "app/io/FileLoadKey.h"
#include "app/io/FilePollableSet.h"
#include "middleware/sound/SoundEngine.h"

namespace application {
namespace {

namespace SoundEngine = middleware::sound::SoundEngine;
using ::testing::ElementsAre;
using sound_test::FakeSoundEngine;
using tarn_test::CapturingLog;

// The integrator over a fake engine that reports bank loads from a thread of
// its own. Each case runs in its own process, so the singletons start fresh.
class WwiseIntegratorTest : public ::testing::Test {
protected:
    // The integrator is a singleton and outlives the fixture, so it has to stop here, while
    // m_Engine still exists to receive the calls.
    void TearDown() override { WwiseIntegrator::GetInstance().Term(); }

    WwiseIntegrator& InitIntegrator()
    {
        WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
        EXPECT_TRUE(sound.Init(nullptr, "/opt/tarn/"));
        // TakeCalls empties the record as it returns it. Dropping the start-up calls here lets
        // each test compare only the calls it causes itself.
        m_Engine.TakeCalls();
        return sound;
    }

    static int CountEndOfFrameHooks() { return Renderer::GetInstance().CountHooks(Renderer::kHookEndOfFrame); }

    tarn_test::CapturingLog m_Log;
    FakeSoundEngine m_Engine;
};

TEST_F(WwiseIntegratorTest, InitStartsTheEngineRegistersTheListenerAndJoinsTheEndOfFrame)
{
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    ASSERT_TRUE(sound.Init(nullptr, "/opt/tarn/"));
    EXPECT_TRUE(sound.IsInitialised());
    // Order matters: the listener object is registered before it is made the default listener.
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("Initialize(sound/)", "RegisterGameObject(10000,Listener (Default))",
                                                  "SetDefaultListeners(10000)"));
    EXPECT_EQ(CountEndOfFrameHooks(), 1);

    // Only the end of the frame renders audio.
    for (int code = 0; code < Renderer::kHookCount; ++code) sound.OnRendererEvent(code);
    // Every hook code was passed in, yet just one render was recorded.
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("RenderAudio"));
    // This time the call goes through the Renderer's own list, which proves that Init really added
    // the hook.
    Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("RenderAudio"));
}

TEST_F(WwiseIntegratorTest, SecondInitFailsAndChangesNothing)
{
    WwiseIntegrator& sound = InitIntegrator();
    EXPECT_FALSE(sound.Init(nullptr, "/opt/tarn/"));
    EXPECT_TRUE(sound.IsInitialised());
    EXPECT_TRUE(m_Engine.TakeCalls().empty());
    // A second hook would render the audio twice per frame.
    EXPECT_EQ(CountEndOfFrameHooks(), 1);
}

TEST_F(WwiseIntegratorTest, EngineThatCannotStartLeavesEverythingStopped)
{
    // Has to be set before Init, which is where the engine is started.
    m_Engine.FailInitialize();
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    EXPECT_FALSE(sound.Init(nullptr, "/opt/tarn/"));
    EXPECT_FALSE(sound.IsInitialised());
    // Term ran, but found no engine to stop.
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("Initialize(sound/)"));
    EXPECT_EQ(CountEndOfFrameHooks(), 0);
    // Zero is the identifier handed out while the integrator is not running; real ones start at 1.
    EXPECT_EQ(sound.AllocateGameObjectID(), 0u);
}

TEST_F(WwiseIntegratorTest, TermStopsInOrderOnceAndInitMayStartAgain)
{
    WwiseIntegrator& sound = InitIntegrator();
    sound.Term();
    // Sounds stop first, then objects and banks go, and the engine itself ends last.
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("StopAll(all)", "UnregisterAllGameObjects", "ClearBanks", "Terminate"));
    EXPECT_FALSE(sound.IsInitialised());
    EXPECT_EQ(CountEndOfFrameHooks(), 0);

    // A repeated Term makes no engine calls, so TearDown can run it even after a test that has
    // stopped the integrator itself.
    sound.Term();
    EXPECT_TRUE(m_Engine.TakeCalls().empty());

    ASSERT_TRUE(sound.Init(nullptr, "/opt/tarn/"));
    // Still one hook after a full stop and restart, so Term removed the old one.
    EXPECT_EQ(CountEndOfFrameHooks(), 1);
}

// Freed identifiers work like a stack. With 3 and then 5 freed, the next objects get 5 and 3, and
// only then does the counter go on with 6.
TEST_F(WwiseIntegratorTest, FreedIdentifiersAreReusedNewestFirstThenTheCounter)
{
    WwiseIntegrator& sound = InitIntegrator();
    std::vector<std::unique_ptr<WwiseGameObject>> objects;
    for (int i = 0; i < 5; ++i) objects.push_back(sound.CreateGameObject());
    // Identifiers count up from 1, so the object at index 2 holds 3 and the one at index 4 holds
    // 5.
    for (std::uint64_t id = 1; id <= 5; ++id) EXPECT_EQ(objects[id - 1]->GetID(), id);
    m_Engine.TakeCalls();

    objects[2].reset(); // 3
    objects[4].reset(); // 5
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("UnregisterGameObject(3)", "UnregisterGameObject(5)"));

    const auto fifth = sound.CreateGameObject();
    const auto third = sound.CreateGameObject();
    const auto sixth = sound.CreateGameObject();
    EXPECT_EQ(fifth->GetID(), 5u);
    EXPECT_EQ(third->GetID(), 3u);
    EXPECT_EQ(sixth->GetID(), 6u);
    EXPECT_THAT(m_Engine.TakeCalls(),
                ElementsAre("RegisterGameObject(5,)", "RegisterGameObject(3,)", "RegisterGameObject(6,)"));
}

TEST_F(WwiseIntegratorTest, CounterNeverHandsOutTheListenerIdentifier)
{
    WwiseIntegrator& sound = InitIntegrator();
    std::uint64_t id = 0;
    // Runs kListenerID - 1 times without freeing anything, so the counter alone supplies 1 to
    // 9999.
    for (std::uint64_t i = 1; i < WwiseIntegrator::kListenerID; ++i) id = sound.AllocateGameObjectID();
    EXPECT_EQ(id, WwiseIntegrator::kListenerID - 1);
    // 10000 belongs to the listener, so the counter steps from 9999 to 10001.
    EXPECT_EQ(sound.AllocateGameObjectID(), WwiseIntegrator::kListenerID + 1);
    EXPECT_EQ(m_Engine.CountCalls("RegisterGameObject(10000,)"), 0);
}

TEST_F(WwiseIntegratorTest, ObjectsOutsideTheRunningIntegratorGetZeroAndGiveNothingBack)
{
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    // Created before Init, so it carries 0 and has nothing to unregister later.
    auto early = sound.CreateGameObject();
    EXPECT_EQ(early->GetID(), 0u);

    InitIntegrator();
    auto object = sound.CreateGameObject();
    ASSERT_EQ(object->GetID(), 1u);
    // The object outlives the integrator's run on purpose: its destructor must notice that and
    // leave the stopped engine alone.
    sound.Term();
    m_Engine.TakeCalls();
    object.reset();
    early.reset();
    EXPECT_TRUE(m_Engine.TakeCalls().empty());

    // The identifier destroyed after Term was not kept for reuse.
    InitIntegrator();
    // The counter survives Term and Init, so the next value is 2. Had identifier 1 been put back
    // for reuse, it would come out here instead.
    EXPECT_EQ(sound.AllocateGameObjectID(), 2u);
}

TEST_F(WwiseIntegratorTest, GameObjectsPostAndPlaceThemselves)
{
    m_Engine.AddKnownEvent("se_decide");
    WwiseIntegrator& sound = InitIntegrator();
    const auto object = sound.CreateGameObject();
    m_Engine.TakeCalls();

    // The result tells whether the engine knows the event. The unknown one is still passed on, as
    // the recorded calls show.
    EXPECT_TRUE(object->PostEvent("se_decide"));
    EXPECT_FALSE(object->PostEvent("se_unknown"));
    middleware::sound::Transform transform;
    transform.m_OrientationFront = {0.0f, 0.0f, 1.0f};
    transform.m_OrientationTop = {0.0f, 1.0f, 0.0f};
    // The three nonzero components, 1, 1 and 0.1, are the numbers that follow the object's
    // identifier in the recorded SetPosition call.
    transform.m_Position = {0.0f, 0.0f, 0.1f};
    EXPECT_EQ(object->SetPosition(transform), middleware::sound::kResultSuccess);
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("PostEvent(se_decide,1)", "PostEvent(se_unknown,1)",
                                                  "SetPosition(1,1,1,0.1)"));
}

TEST_F(WwiseIntegratorTest, StatesAndParametersAreGlobal)
{
    WwiseIntegrator& sound = InitIntegrator();
    sound.SetState("battle", "round_end");
    sound.SetRTPCValue("volume_parameter_bgm", 4.3f);
    sound.ResetRTPCValue("volume_parameter_bgm");
    // The trailing "all" shows that parameters are set for every object and not for a single one.
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("SetState(battle,round_end)", "SetRTPCValue(volume_parameter_bgm,4.3,all)",
                                                  "ResetRTPCValue(volume_parameter_bgm,all)"));
}

TEST_F(WwiseIntegratorTest, BankOfOneNameIsPreparedOnceWhileHeld)
{
    WwiseIntegrator& sound = InitIntegrator();
    // The references must be kept in variables: a bank is shared only while someone holds it.
    const auto first = sound.LoadBank("bgm");
    const auto second = sound.LoadBank("bgm");
    const auto other = sound.LoadBank("BGM");
    EXPECT_EQ(first, second);
    // Names are compared with case, so "BGM" is a bank of its own and gets its own request.
    EXPECT_NE(first, other);
    EXPECT_EQ(m_Engine.CountCalls("PrepareBank(load,bgm)"), 1);
    EXPECT_EQ(m_Engine.CountCalls("PrepareBank(load,BGM)"), 1);
    EXPECT_TRUE(m_Log.Contains("> WwiseBank: load start: bgm"));
}

TEST_F(WwiseIntegratorTest, ReleasedBankIsUnpreparedAndPreparedAgain)
{
    WwiseIntegrator& sound = InitIntegrator();
    auto bank = sound.LoadBank("common_se");
    // The index counts load requests from 0, in the order the engine received them.
    m_Engine.CompleteLoad(0, middleware::sound::kResultSuccess);
    m_Engine.TakeCalls();

    // Dropping the last reference is what unloads the bank; there is no separate call for it.
    bank = nullptr;
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("PrepareBank(unload,common_se)"));
    EXPECT_TRUE(m_Log.Contains("> WwiseBank: unload start: common_se"));

    bank = sound.LoadBank("common_se");
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("PrepareBank(load,common_se)"));
    // The new request starts over in the loading state and does not inherit the earlier success.
    EXPECT_EQ(bank->GetState(), WwiseBank::kStateLoading);
}

// Walks one bank after another through loading to its final state. The bank's own state and the
// pollable load state must change together: loading shows as queued, success as loaded, and both
// error results as failed.
TEST_F(WwiseIntegratorTest, EngineReportFromItsThreadFinishesTheBank)
{
    struct Case {
        const char* m_Bank;
        middleware::sound::Result m_Result;
        std::int32_t m_State;
        std::int32_t m_LoadState;
        const char* m_LogLine;
    };
    const Case cases[] = {
        {"bgm", middleware::sound::kResultSuccess, WwiseBank::kStateLoaded, kPollStateLoaded,
         "> WwiseBank: load completed: bgm"},
        {"missing", middleware::sound::kResultFileNotFound, WwiseBank::kStateError, kPollStateFailed,
         "> WwiseBank: load error: missing"},
        {"broken", middleware::sound::kResultInvalidFile, WwiseBank::kStateError, kPollStateFailed,
         "> WwiseBank: load error: broken"},
    };
    WwiseIntegrator& sound = InitIntegrator();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].m_Bank);
        // Each pass makes exactly one new load request, so i is also the request's index in
        // CompleteLoad.
        const auto bank = sound.LoadBank(cases[i].m_Bank);
        EXPECT_EQ(bank->GetState(), WwiseBank::kStateLoading);
        EXPECT_EQ(bank->GetLoadState()->GetState(), kPollStateQueued);
        // CompleteLoad returns the identifier of the thread that delivered the report, which must
        // not be the test's own. The states are read straight afterwards, so the report has to be
        // fully handled by the time it returns.
        EXPECT_NE(m_Engine.CompleteLoad(i, cases[i].m_Result), std::this_thread::get_id());
        EXPECT_EQ(bank->GetState(), cases[i].m_State);
        EXPECT_EQ(bank->GetLoadState()->GetState(), cases[i].m_LoadState);
        EXPECT_TRUE(m_Log.Contains(cases[i].m_LogLine));
        // A failed bank stays shared and is not retried while held.
        EXPECT_EQ(sound.LoadBank(cases[i].m_Bank), bank);
        // Asking again for a held bank added no request, even after an error.
        EXPECT_EQ(m_Engine.GetLoadRequests().size(), i + 1);
    }
}

// The pending count follows reports owed by the engine, not banks that still exist. A released
// bank therefore counts until its report arrives.
TEST_F(WwiseIntegratorTest, PendingCountHoldsUntilTheReportAlsoAfterRelease)
{
    WwiseIntegrator& sound = InitIntegrator();
    EXPECT_EQ(WwiseBank::GetPendingCount(), 0);
    auto released = sound.LoadBank("stage_01");
    const auto held = sound.LoadBank("common_voice");
    EXPECT_EQ(WwiseBank::GetPendingCount(), 2);

    // Holds the load state on its own, so it can still be queried after the bank is gone.
    const FileContentsRef waiter(released->GetLoadState());
    released = nullptr;
    EXPECT_EQ(WwiseBank::GetPendingCount(), 2);
    // Nobody waits for a bank that is gone.
    EXPECT_EQ(waiter.GetState(), kPollStateLoaded);

    m_Engine.CompleteLoad(0, middleware::sound::kResultSuccess);
    EXPECT_EQ(WwiseBank::GetPendingCount(), 1);
    // The late report lowers the count but is not logged as a completed load, because no bank is
    // left to complete.
    EXPECT_FALSE(m_Log.Contains("load completed: stage_01"));

    m_Engine.CompleteLoad(1, middleware::sound::kResultSuccess);
    EXPECT_EQ(WwiseBank::GetPendingCount(), 0);
    EXPECT_EQ(held->GetState(), WwiseBank::kStateLoaded);
}

TEST_F(WwiseIntegratorTest, ALoadSetWaitsForABankUntilTheEngineReports)
{
    WwiseIntegrator& sound = InitIntegrator();
    const auto bank = sound.LoadBank("f_00_se");
    FilePollableSet loads;
    // The set gets only the load state, so it works for banks just as for any other pollable load.
    loads.Add(FileContentsRef(bank->GetLoadState()));
    EXPECT_EQ(loads.GetCount(), 1);
    // The set is polled from the after-draw hook. The bank is still loading, so its entry stays.
    Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
    EXPECT_EQ(loads.GetCount(), 1);

    m_Engine.CompleteLoad(0, middleware::sound::kResultSuccess);
    Renderer::GetInstance().CallHooks(Renderer::kHookAfterDraw);
    // A finished load leaves the set at the next poll, not at the moment of the report. An empty
    // set alone does not mean success, hence the check for failure.
    EXPECT_TRUE(loads.IsEmpty());
    EXPECT_FALSE(loads.IsFailed());
}

TEST_F(WwiseIntegratorTest, RefusedRequestFailsTheBankAtOnce)
{
    WwiseIntegrator& sound = InitIntegrator();
    // Makes the engine turn the request down straight away instead of accepting it and reporting
    // later.
    m_Engine.RefuseBankRequests();
    const auto bank = sound.LoadBank("announce_voice");
    EXPECT_EQ(bank->GetState(), WwiseBank::kStateError);
    EXPECT_EQ(bank->GetLoadState()->GetState(), kPollStateFailed);
    // With no report to come, a request left in the count would never be taken off, and a wait for
    // zero would not end.
    EXPECT_EQ(WwiseBank::GetPendingCount(), 0);
    // No report will come from the engine: the refusal is said here.
    EXPECT_TRUE(m_Log.Contains("> WwiseBank: load error: announce_voice (the sound engine refused the request)"))
        << m_Log.GetText();
}

TEST_F(WwiseIntegratorTest, StartupMusicIsPostedOnceItsBankIsPrepared)
{
    m_Engine.AddKnownEvent("bgm_start");
    m_Engine.SetStartupEvent("bgm", "bgm_start");
    WwiseIntegrator& sound = InitIntegrator();
    sound.PlayStartupMusic("bgm");
    // The game object is created at once, while the event has to wait for the bank.
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("PrepareBank(load,bgm)", "RegisterGameObject(1,)"));

    Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
    // A frame that ends while the bank is loading just renders and neither looks up nor posts the
    // event.
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("RenderAudio"));

    m_Engine.CompleteLoad(0, middleware::sound::kResultSuccess);
    Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
    // The second frame shows that the event is posted once and not again every frame.
    Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
    // Posted before the frame's render, so it is heard that frame.
    EXPECT_THAT(m_Engine.TakeCalls(),
                ElementsAre("GetStartupEvent(bgm)", "PostEvent(bgm_start,1)", "RenderAudio", "RenderAudio"));

    // The music's object and bank are released first, while the engine still runs and can take the
    // calls; the general shutdown follows.
    sound.Term();
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("UnregisterGameObject(1)", "PrepareBank(unload,bgm)", "StopAll(all)",
                                                  "UnregisterAllGameObjects", "ClearBanks", "Terminate"));
}

TEST_F(WwiseIntegratorTest, StartupMusicOfAFailedBankIsNotPosted)
{
    WwiseIntegrator& sound = InitIntegrator();
    sound.PlayStartupMusic("bgm");
    // Finishes the load with an error before any frame has ended, so the next frame is the first
    // to see the outcome.
    m_Engine.CompleteLoad(0, middleware::sound::kResultFileNotFound);
    m_Engine.TakeCalls();
    Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
    // After a failed load the engine is not even asked for the start-up event; the reason goes to
    // the log instead.
    EXPECT_THAT(m_Engine.TakeCalls(), ElementsAre("RenderAudio"));
    EXPECT_TRUE(m_Log.Contains("> WwiseIntegrator: no start-up music in bank bgm"));
}

// The integrator over the real engine, with SDL's silent audio driver.
class WwiseIntegratorEngineTest : public ::testing::Test {
protected:
    // Must be set before Init opens the audio device. The final 1 overwrites a value already
    // present in the environment.
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override
    {
        // The failure switch belongs to the engine, not to the fixture, so it is reset here for
        // whatever runs next in the process.
        SoundEngine::SetInitializeFailureForTesting(false);
        WwiseIntegrator::GetInstance().Term();
    }
};

TEST_F(WwiseIntegratorEngineTest, InitReportsAnEngineThatCannotStart)
{
    SoundEngine::SetInitializeFailureForTesting(true);
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    EXPECT_FALSE(sound.Init(nullptr, "/opt/tarn/"));
    EXPECT_FALSE(sound.IsInitialised());
    // Asks the engine as well as the integrator, so that neither can claim to run without the
    // other.
    EXPECT_FALSE(SoundEngine::IsInitialized());
}

TEST_F(WwiseIntegratorEngineTest, InitStartsAndTermStopsTheEngine)
{
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    ASSERT_TRUE(sound.Init(nullptr, "/opt/tarn/"));
    EXPECT_TRUE(SoundEngine::IsInitialized());
    sound.Term();
    EXPECT_FALSE(sound.IsInitialised());
    EXPECT_FALSE(SoundEngine::IsInitialized());
}

// The demo data's music bank names its start-up event, and it plays.
TEST_F(WwiseIntegratorEngineTest, DemoDataStartsItsMusic)
{
    // The integrator gives the engine the relative folder "sound/", so the working directory
    // decides which banks are found.
    std::filesystem::current_path(std::filesystem::path(TARN_SOURCE_DIR) / "data");
    tarn_test::CapturingLog log;
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    ASSERT_TRUE(sound.Init(nullptr, "/opt/tarn/"));
    sound.PlayStartupMusic("bgm");
    // The engine's bank thread reports on its own; wait for it (bounded).
    for (int i = 0; i < 10000 && WwiseBank::GetPendingCount() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stops the test here if the wait ran out after its 10000 pauses of at least a millisecond, as
    // the checks below need a finished load.
    ASSERT_EQ(WwiseBank::GetPendingCount(), 0);
    Renderer::GetInstance().CallHooks(Renderer::kHookEndOfFrame);
    EXPECT_TRUE(log.Contains("> WwiseBank: load completed: bgm"));
    // The integrator logs under this prefix when a bank yields no start-up music, so the absence
    // of such a line means the event was found.
    EXPECT_FALSE(log.Contains("> WwiseIntegrator:"));
}

// Waits (bounded) until the engine's bank thread has reported every bank.
void WaitForBankReports()
{
    // Polls the count because the reports arrive on another thread; the loop ends early as soon as
    // nothing is pending.
    for (int i = 0; i < 10000 && WwiseBank::GetPendingCount() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed assertion returns from this function only. The calling test goes on, and its own
    // checks then run against unfinished banks.
    ASSERT_EQ(WwiseBank::GetPendingCount(), 0);
}

// The four banks the script host asks for all load from the demo data.
TEST_F(WwiseIntegratorEngineTest, DemoDataLoadsEveryBaseBank)
{
    std::filesystem::current_path(std::filesystem::path(TARN_SOURCE_DIR) / "data");
    tarn_test::CapturingLog log;
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    ASSERT_TRUE(sound.Init(nullptr, "/opt/tarn/"));
    // Holds a reference to each bank; otherwise each would be released and unloaded again right
    // after its request.
    std::vector<halde::HdRefCountablePtr<WwiseBank>> banks;
    for (const char* name : {"Init", "bgm", "system_se", "announce_voice"}) banks.push_back(sound.LoadBank(name));
    WaitForBankReports();
    for (const auto& bank : banks) EXPECT_EQ(bank->GetState(), WwiseBank::kStateLoaded);
    // Looks for the bare word, so an error logged by any part during the load fails the test, with
    // the whole log printed.
    EXPECT_FALSE(log.Contains("error")) << log.GetText();
}

TEST_F(WwiseIntegratorEngineTest, GarbageInitBankIsReportedByName)
{
    // The process identifier in the name keeps test processes that run at the same time out of
    // each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tarn-garbage-bank-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "sound");
    { std::ofstream(folder / "sound" / "Init.bank", std::ios::binary) << "\x89PNG garbage\x01\x02"; }
    // The braces above close the file, so its bytes are on disk before the bank is requested. From
    // here on "sound/" leads to this folder.
    std::filesystem::current_path(folder);
    tarn_test::CapturingLog log;
    WwiseIntegrator& sound = WwiseIntegrator::GetInstance();
    ASSERT_TRUE(sound.Init(nullptr, "/opt/tarn/"));
    const auto bank = sound.LoadBank("Init");
    WaitForBankReports();
    EXPECT_EQ(bank->GetState(), WwiseBank::kStateError);
    EXPECT_TRUE(log.Contains("sound/Init.bank:1: ")) << log.GetText();
    EXPECT_TRUE(log.Contains("> WwiseBank: load error: Init")) << log.GetText();
    std::error_code error;
    // Still reached when an expectation above fails, since EXPECT does not end the test. The error
    // code keeps a failed removal from throwing.
    std::filesystem::remove_all(folder, error);
}

} // namespace
} // namespace application
