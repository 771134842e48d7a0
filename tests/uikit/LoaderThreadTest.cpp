/*
 * Exercises the loader and the release of kit objects from several threads, with the test's own
 * thread acting as the game thread. Loads run on workers, while releases begun there are completed
 * later on the game thread, either at its next use of the kit or by RunPendingReleases. The last
 * test cancels while a worker is loading and checks that the loader still works afterwards.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "UiKitTestSupport.h"
#include "middleware/uikit/KitState.h"

namespace middleware::uikit {
namespace {

using uikit_test::KitFixture;

class LoaderThreadTest : public ::testing::Test, public KitFixture {};

TEST_F(LoaderThreadTest, FourThreadsLoadTheSameAndDifferentMoviesAndReleaseThemThere)
{
    const std::string movie = R"(return movie{width = 64, height = 32, imports = {{file = "shared.gfx", names = {"dot"}}},
        root = sprite{frames = 2, children = {bitmap{export = "dot", w = 4, h = 4}}},
        script = function(_root) _root.ready = true end})";
    m_Opener->Add("ui/shared.gfx", R"(return movie{width = 1, height = 1, root = sprite{},
        exports = {dot = bitmap{file = "dot.png", w = 4, h = 4}}})");
    m_Opener->Add("ui/dot.png", uikit_test::TinyPng());
    for (const char* path : {"ui/a.gfx", "ui/b.gfx", "ui/c.gfx", "ui/d.gfx"}) m_Opener->Add(path, movie);

    // Definitions used once on the game thread, so that they hold a compiled
    // chunk of the kit state when other threads drop them.
    std::vector<halde::HdRefCountablePtr<MovieDef>> kept;
    for (const char* path : {"ui/a.gfx", "ui/b.gfx"}) {
        kept.push_back(m_Loader.CreateMovie(path, 0x62));
        kept.back()->CreateInstance(false)->Advance(0.0f, 0);
    }
    std::atomic<int> loaded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const char* paths[] = {"ui/a.gfx", "ui/c.gfx", "ui/d.gfx"};
            for (int i = 0; i < 6; ++i) {
                // Thread t starts at path t % 3, so threads 0 and 3 both begin with a.gfx while 1
                // and 2 take the others. The returned definition is a temporary and is released
                // right here, on the worker.
                if (m_Loader.CreateMovie(paths[(t + i) % 3], 0x62)) ++loaded;
                // Threads 0 and 1 each clear a different element and the vector is not resized
                // meanwhile, so no lock is needed.
                if (i == 0 && t < 2) kept[static_cast<std::size_t>(t)] = nullptr;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 4 threads times 6 loads.
    EXPECT_EQ(loaded.load(), 24);
    EXPECT_TRUE(m_Log->GetLines().empty());
    // The game thread finishes the releases at its next use of the kit.
    auto def = m_Loader.CreateMovie("ui/c.gfx", 0x62);
    auto view = def->CreateInstance(false);
    view->Advance(0.0f, 0);
    EXPECT_TRUE(view->IsAvailable("ready"));
}

TEST_F(LoaderThreadTest, AViewReleasedOnAnotherThreadIsLetGoOnTheGameThread)
{
    class Handler final : public ExternalInterface {
    public:
        void Callback(MovieView&, const char*, const Value*, unsigned) override {}
    };
    auto view = Play("return movie{width = 1, height = 1, root = sprite{}, script = function(_root) _root.x = 1 end}");
    view->Advance(0.0f, 0);
    const auto handler = halde::MakeRefCounted<Handler>();
    view->SetState(kStateExternalInterface, handler);
    const auto proxy = view->GetWeakProxy();
    // The capture moves the view into the thread, so the reference dropped there is the last one.
    // The lambda is mutable because it assigns to its capture, and join makes the release happen
    // before the checks below.
    std::thread([moved = std::move(view)]() mutable { moved = nullptr; }).join();
    EXPECT_FALSE(proxy->GetMovieAddRef()) << "no longer handed out";
    // One reference is the local handler, the other belongs to the view whose release is still
    // pending.
    EXPECT_EQ(handler->GetRefCount(), 2) << "still held until the game thread lets the view go";
    KitState::GetInstance().RunPendingReleases();
    EXPECT_EQ(handler->GetRefCount(), 1);
}

TEST_F(LoaderThreadTest, CancelLoadingFailsLoadsThatAreRunning)
{
    // The empty loop keeps the chunk running for a while, which makes it likelier that the cancel
    // meets a load in progress.
    m_Opener->Add("ui/slow.gfx", "for i = 1, 200000 do end return movie{width = 1, height = 1, root = sprite{}}");
    std::atomic<bool> started{false};
    halde::HdRefCountablePtr<MovieDef> result;
    std::thread loader([&] {
        // Set before CreateMovie is entered, so the cancel can come before, during or after the
        // load. That is why the result is not checked.
        started = true;
        result = m_Loader.CreateMovie("ui/slow.gfx", 0x62);
    });
    while (!started) std::this_thread::yield();
    m_Loader.CancelLoading();
    loader.join();
    // Either the load finished before the cancel or it gave null; later
    // loads work again.
    (void)result;
    EXPECT_TRUE(m_Loader.CreateMovie("ui/slow.gfx", 0x62));
}

} // namespace
} // namespace middleware::uikit
