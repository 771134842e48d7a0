// Loaded containers: the two loaders through the file registry and its I/O
// threads, and the one shared image drawer per container.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "PCSTestSupport.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/IOJobQueue.h"
#include "app/io/IOThread.h"
#include "app/io/PCSImageDrawer.h"
#include "app/io/WaitableEvent.h"

namespace application {
namespace {

using pcs_test::CapturingLog;
using pcs_test::FakeRendererSetup;
using pcs_test::MakePrimitive;
using pcs_test::MakeTexture;
using pcsdata_detail::PCSTexResource;

std::vector<std::uint8_t> MakeContainerFile(int pageCount = 2)
{
    PCSContainerWriter writer;
    writer.AddTexture(MakeTexture(PCSFormat::kPixelFormatL8, PCSFormat::kStorageZip, 6, 1, pageCount));
    writer.AddImage({"NORMAL", {MakePrimitive(0, 0, 32, 32)}});
    return writer.Build();
}

class PCSFileDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Opener = halde::MakeRefCounted<io_test::FakeOpener>();
        m_Opener->AddFile("fx/spark.pcs", MakeContainerFile());
        GetRegistry().SetFileOpener(m_Opener);
        m_Threads = std::make_unique<io_test::IOThreadSet>(IOJobQueue::GetInstance(), 2);
    }
    void TearDown() override
    {
        EXPECT_TRUE(FakeRendererSetup::PumpUntil([] { return IOJobQueue::GetInstance().GetOutstandingCount() == 0; }));
        m_Threads.reset();
        GetRegistry().SetFileOpener(nullptr);
    }
    static FileContentsRegistry& GetRegistry() { return FileContentsRegistry::GetInstance(); }

    FakeRendererSetup m_Setup;
    halde::HdRefCountablePtr<io_test::FakeOpener> m_Opener;
    std::unique_ptr<io_test::IOThreadSet> m_Threads;
};

TEST_F(PCSFileDataTest, LoaderReadsAsLoadedOnlyOnceTheTexturesAreFilled)
{
    FileContentsRef load = GetRegistry().Load<PCSFileData>("fx/spark.pcs");
    halde::HdRefCountablePtr<PCSFileData> data;
    // The fill needs the game thread's tasks, so the load cannot finish
    // before they run.
    ASSERT_TRUE(FakeRendererSetup::PumpUntil([&] {
        load.Poll(data);
        return static_cast<bool>(data) || load.GetState() == kPollStateFailed;
    }));
    ASSERT_TRUE(data);
    PCSFileData::ImageDrawer* own = data->GetOwnImageDrawer();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetTexResource().GetFillState(), PCSTexResource::kFilled);
    // The file's own drawer is the one everybody gets.
    EXPECT_EQ(data->GetImageDrawer(0).Get(), own);
}

TEST_F(PCSFileDataTest, DeferredLoaderMakesNoTexturesUntilADrawerIsRequested)
{
    const int created = m_Setup.GetFakeDevice().GetCreatedResourceCount();
    FileContentsRef load = GetRegistry().Request("fx/spark.pcs", std::make_unique<PCSFileData::DeferredTextureLoader>());
    halde::HdRefCountablePtr<PCSFileData> data;
    ASSERT_TRUE(io_test::WaitUntil([&] {
        load.Poll(data);
        return static_cast<bool>(data);
    }));
    EXPECT_EQ(data->GetOwnImageDrawer(), nullptr);
    EXPECT_EQ(m_Setup.GetFakeDevice().GetCreatedResourceCount(), created);
    EXPECT_EQ(pcsdata_detail::DeviceLostTracker::GetInstance().CountResources(), 0);

    // One drawer while anyone holds it; a new one after all have let go.
    auto first = data->GetImageDrawer(0);
    auto second = data->GetImageDrawer(0);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(m_Setup.GetFakeDevice().GetCreatedResourceCount(), created + 2);
    const auto firstProxy = first->MakeWeakRef();
    first = nullptr;
    second = nullptr;
    EXPECT_FALSE(firstProxy->IsAlive());
    auto third = data->GetImageDrawer(0);
    EXPECT_TRUE(third->MakeWeakRef()->IsAlive());
    EXPECT_EQ(m_Setup.GetFakeDevice().GetCreatedResourceCount(), created + 4);
}

// A cancel while the loader waits for its textures gives the load up: it
// must not read as loaded with textures that were never filled.
TEST_F(PCSFileDataTest, CancelWhileWaitingForTheFillGivesTheLoadUp)
{
    CapturingLog log;
    FileContentsRef load = GetRegistry().Load<PCSFileData>("fx/spark.pcs");
    // The texture creation is queued once the loader has made its drawer.
    ASSERT_TRUE(io_test::WaitUntil([] { return FakeRendererSetup::GetRenderer().GetQueuedCallCount() > 0; }));
    IOJobQueue::GetInstance().CancelAll();
    ASSERT_TRUE(io_test::WaitUntil([&] { return load.GetState() == kPollStateFailed; }));
    EXPECT_NE(log.GetText().find("\"fx/spark.pcs\": given up before its textures were filled"), std::string::npos);
}

// Holds the first wait of an I/O thread (the loader's wait for its fill)
// after the loader has looked at the fill state and before it waits, until
// that event has been pulsed: the fill ends exactly in between.
class FillEndsBeforeTheLoaderWaits final : public WaitableEvent::WaitObserver {
public:
    void OnWaitBegins(WaitableEvent& event) override
    {
        if (!dynamic_cast<IOThread*>(halde::HdThread::GetCurrent())) return;
        std::unique_lock lock(m_Mutex);
        if (m_Held) return;
        m_Held = &event;
        m_Condition.wait(lock, [&] { return m_FlgPulsed; });
    }
    void OnWaitEnds(WaitableEvent& event, bool woken) override
    {
        std::lock_guard lock(m_Mutex);
        if (&event == m_Held && !m_FlgEnded) {
            m_FlgEnded = true;
            m_FlgWoken = woken;
        }
    }
    void OnSignalled(WaitableEvent& event) override
    {
        std::lock_guard lock(m_Mutex);
        if (&event != m_Held) return;
        m_FlgPulsed = true;
        m_Condition.notify_all();
    }
    bool IsHolding()
    {
        std::lock_guard lock(m_Mutex);
        return m_Held != nullptr;
    }
    bool DidTheWaitEndWoken()
    {
        std::lock_guard lock(m_Mutex);
        return m_FlgEnded && m_FlgWoken;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    WaitableEvent* m_Held = nullptr;
    bool m_FlgPulsed = false;
    bool m_FlgEnded = false;
    bool m_FlgWoken = false;
};

// The fill's end is signalled between the loader's look at the fill state
// and its wait; the wait must end by that signal, not by its 100 ms step.
TEST_F(PCSFileDataTest, FillEndingBetweenTheLoadersLookAndItsWaitIsSeenAtOnce)
{
    // Static: a fill's task may still look at the observer as it ends.
    static FillEndsBeforeTheLoaderWaits observer;
    WaitableEvent::SetWaitObserverForTesting(&observer);
    FileContentsRef load = GetRegistry().Load<PCSFileData>("fx/spark.pcs");
    // The fill needs the game thread's tasks: it cannot end before this
    // thread runs them, and it runs them only once the loader is held.
    ASSERT_TRUE(io_test::WaitUntil([] { return observer.IsHolding(); }));
    halde::HdRefCountablePtr<PCSFileData> data;
    ASSERT_TRUE(FakeRendererSetup::PumpUntil([&] {
        load.Poll(data);
        return static_cast<bool>(data) || load.GetState() == kPollStateFailed;
    }));
    WaitableEvent::SetWaitObserverForTesting(nullptr);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetOwnImageDrawer()->GetTexResource().GetFillState(), PCSTexResource::kFilled);
    EXPECT_TRUE(observer.DidTheWaitEndWoken()) << "the loader slept through the end of the fill";
}

// Drawers are handed out and dropped on several threads at once; a drawer
// whose last reference is going must never be handed out again.
TEST_F(PCSFileDataTest, DrawersAreSharedSafelyWhileOthersLetGo)
{
    PCSContainerWriter writer;
    writer.AddImage({"OTHER", {}});
    auto data = pcs_test::ReadContainer(writer.Build());
    ASSERT_TRUE(data);
    std::atomic<int> failures{0};
    auto churn = [&] {
        for (int i = 0; i < 2000; ++i) {
            auto drawer = data->GetImageDrawer(0);
            if (!drawer || drawer->GetTexResource().GetFillState() != PCSTexResource::kFilled) ++failures;
        }
    };
    std::atomic<int> running{3};
    auto churnThenEnd = [&] {
        churn();
        --running;
    };
    std::thread a(churnThenEnd), b(churnThenEnd), c(churnThenEnd);
    // Each released resource hands its (here empty) textures to the game
    // thread, whose task queue this thread runs meanwhile.
    EXPECT_TRUE(FakeRendererSetup::PumpUntil([&] { return running.load() == 0; }));
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace application
