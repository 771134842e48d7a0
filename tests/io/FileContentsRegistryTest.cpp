/*
 * Tests loads of file contents from request to polled result, over the process-wide registry and
 * I/O job queue. A test registers fake files with an opener, requests loads, starts threads when
 * it wants the jobs to run, waits for a load to settle and polls the contents out. A request made
 * before the threads start stays queued, so its early state can be observed. Registry and queue
 * outlive each test, so the fixture installs a new opener beforehand, and afterwards drains the
 * queue, drops the threads and clears the opener.
 */
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IOTestSupport.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"
#include "app/io/IOJobQueue.h"

namespace application {
namespace {

using filecontents_detail::PollStateInterface;
using io_test::FakeFile;
using io_test::FakeOpener;
using io_test::Gate;
using io_test::IOThreadSet;
using io_test::WaitUntil;

// The braces pick the iterator-range constructor, since string iterators do not convert to bytes:
// "ab" gives the two elements 0x61 and 0x62, with no terminator.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Contents of a second type, to show that types do not share loads.
class TestText final : public FileContentsBase {
public:
    // A load key pairs the path with this token, so it has to differ from FileData's token for the
    // two types to load apart.
    static constexpr ContentTypeToken kContentType = "TestText";
    class Loader;
};

class TestText::Loader final : public FileLoader<TestText> {
public:
    // Ignores the file and returns an empty object, so a load of this type succeeds without a
    // read. The file is still opened first, which is what the open count shows.
    halde::HdRefCountablePtr<FileContentsBase> Load(GFile&) override { return halde::MakeRefCounted<TestText>(); }
};

class FileContentsRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Opener = halde::MakeRefCounted<FakeOpener>();
        GetRegistry().SetFileOpener(m_Opener);
    }
    // The order matters: only the threads can bring the outstanding count to zero, so they must
    // live until the wait is over. A test that leaves jobs queued without having started threads
    // fails here.
    void TearDown() override
    {
        EXPECT_TRUE(WaitUntil([] { return IOJobQueue::GetInstance().GetOutstandingCount() == 0; }));
        m_Threads.reset();
        GetRegistry().SetFileOpener(nullptr);
    }

    static FileContentsRegistry& GetRegistry() { return FileContentsRegistry::GetInstance(); }
    static IOJobQueue& GetQueue() { return IOJobQueue::GetInstance(); }
    void StartThreads(int count = 2) { m_Threads = std::make_unique<IOThreadSet>(GetQueue(), count); }
    // Relies on the numeric order of the states: failed does not sort below loaded, so either
    // outcome ends the wait and the caller must still check which one it got. The caller also has
    // to keep the state alive meanwhile, as only a raw pointer is passed.
    static bool WaitSettled(const PollStateInterface* state)
    {
        return WaitUntil([&] { return state->GetState() >= kPollStateLoaded; });
    }
    // A load settles before its job is deleted, and the job holds the load until then. Tests that
    // depend on who still holds a load therefore wait for this as well as for WaitSettled.
    static bool WaitIdle()
    {
        return WaitUntil([] { return GetQueue().GetOutstandingCount() == 0 && !GetQueue().IsPaused(); });
    }

    halde::HdRefCountablePtr<FakeOpener> m_Opener;
    std::unique_ptr<IOThreadSet> m_Threads;
};

TEST_F(FileContentsRegistryTest, LoadIsSharedWhileHeldAndReadAgainAfterAllHoldersLetGo)
{
    m_Opener->AddFile("script/a.lua", Bytes("return 1"));
    FileContentsRef first = GetRegistry().Load<FileData>("script/a.lua");
    FileContentsRef second = GetRegistry().Load<FileData>("script/a.lua");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    // The second loader was deleted unrun.
    EXPECT_EQ(GetQueue().GetOutstandingCount(), 1);
    EXPECT_EQ(first.GetState(), kPollStateQueued);

    StartThreads();
    // Settled, and the loader job (which also holds the load) deleted.
    ASSERT_TRUE(WaitSettled(first.Get()) && WaitIdle());
    // Loaded and still held: shared too.
    FileContentsRef third = GetRegistry().Load<FileData>("script/a.lua");
    EXPECT_EQ(third.Get(), first.Get());

    halde::HdRefCountablePtr<FileData> a;
    halde::HdRefCountablePtr<FileData> b;
    // Polling a loaded ref hands the contents to the pointer and empties the ref. Both refs are
    // thus null below, while a and b share one object.
    first.Poll(a);
    second.Poll(b);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->GetText(), "return 1");
    EXPECT_EQ(a->Describe(), (FileLoadKey{"script/a.lua", FileData::kContentType}));
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    // Three requests led to a single open: the second joined the queued load and the third joined
    // the loaded one.
    EXPECT_EQ(m_Opener->GetOpenCount("script/a.lua"), 1);

    // Not a cache: once every holder has let go the file is read again.
    third.Reset();
    // With first and second emptied by Poll and third reset, a and b are the last holders. Both
    // must go before the next request, or it would be given the same contents and the open count
    // would stay at 1.
    a = nullptr;
    b = nullptr;
    FileContentsRef again = GetRegistry().Load<FileData>("script/a.lua");
    ASSERT_TRUE(WaitSettled(again.Get()));
    EXPECT_EQ(again.GetState(), kPollStateLoaded);
    EXPECT_EQ(m_Opener->GetOpenCount("script/a.lua"), 2);
}

TEST_F(FileContentsRegistryTest, ContentTypesLoadTheSamePathIndependently)
{
    m_Opener->AddFile("ui/menu.lua", Bytes("menu"));
    FileContentsRef data = GetRegistry().Load<FileData>("ui/menu.lua");
    FileContentsRef text = GetRegistry().Load<TestText>("ui/menu.lua");
    EXPECT_NE(data.Get(), text.Get());
    StartThreads();
    ASSERT_TRUE(WaitSettled(data.Get()) && WaitSettled(text.Get()));
    halde::HdRefCountablePtr<TestText> loadedText;
    text.Poll(loadedText);
    EXPECT_TRUE(loadedText);
    EXPECT_EQ(m_Opener->GetOpenCount("ui/menu.lua"), 2);
}

TEST_F(FileContentsRegistryTest, FailedLoadIsLoadedAfreshOnTheNextRequest)
{
    StartThreads();
    FileContentsRef failed = GetRegistry().Load<FileData>("missing.lua");
    ASSERT_TRUE(WaitSettled(failed.Get()) && WaitIdle());
    EXPECT_EQ(failed.GetState(), kPollStateFailed);

    // Polling a failed load leaves the caller's reference null and its
    // FileContentsRef intact.
    halde::HdRefCountablePtr<FileData> data;
    failed.Poll(data);
    EXPECT_FALSE(data);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed.GetState(), kPollStateFailed);

    // While the failed load is still held, a request starts a load of its own.
    m_Opener->AddFile("missing.lua", Bytes("now here"));
    FileContentsRef retried = GetRegistry().Load<FileData>("missing.lua");
    EXPECT_NE(retried.Get(), failed.Get());
    ASSERT_TRUE(WaitSettled(retried.Get()) && WaitIdle());
    retried.Poll(data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetText(), "now here");
    // The attempt on the missing file counts as an open too, so the failure and the retry make
    // two.
    EXPECT_EQ(m_Opener->GetOpenCount("missing.lua"), 2);

    // Released, the failed load's entry is swept by the next request.
    failed.Reset();
    FileContentsRef other = GetRegistry().Load<FileData>("other.lua");
    // The one entry is that of other.lua. The retried contents are still held by data but have no
    // entry, because the failed load still had the key when they finished.
    EXPECT_EQ(GetRegistry().GetEntryCount(), 1);
}

TEST_F(FileContentsRegistryTest, TakenContentsServeLaterRequestsWhenTheirKeyIsFree)
{
    StartThreads();
    // A failed load holds the key's entry while the good load finishes.
    FileContentsRef failed = GetRegistry().Load<FileData>("a.lua");
    ASSERT_TRUE(WaitSettled(failed.Get()) && WaitIdle());
    m_Opener->AddFile("a.lua", Bytes("a"));
    FileContentsRef good = GetRegistry().Load<FileData>("a.lua");
    ASSERT_TRUE(WaitSettled(good.Get()) && WaitIdle());
    failed.Reset();
    // The path is of no interest; the request is made for its side effect of sweeping the entry of
    // the failed load. It must come after failed is reset and before good is polled, so that the
    // key is free when the contents are taken.
    FileContentsRef sweep = GetRegistry().Load<FileData>("b.lua");

    halde::HdRefCountablePtr<FileData> data;
    good.Poll(data);
    ASSERT_TRUE(data);
    // The contents themselves answer the next request, as a loaded state.
    FileContentsRef shared = GetRegistry().Load<FileData>("a.lua");
    // The contents are themselves a poll state. The cast to that base makes the comparison one
    // between pointers of the same type.
    EXPECT_EQ(shared.Get(), static_cast<PollStateInterface*>(data.Get()));
    EXPECT_EQ(shared.GetState(), kPollStateLoaded);
    // One open for the failed load and one for the good one; the last request opened nothing.
    EXPECT_EQ(m_Opener->GetOpenCount("a.lua"), 2);
}

TEST_F(FileContentsRegistryTest, LoadDroppedBeforeItStartsIsAbandonedWithoutWork)
{
    m_Opener->AddFile("a.lua", Bytes("a"));
    FileContentsRef load = GetRegistry().Load<FileData>("a.lua");
    // This keeps the state object alive for inspection but does not count as holding the load:
    // once the FileContentsRef is reset the load is given up, even though observed still points to
    // it.
    const halde::HdRefCountablePtr<PollStateInterface> observed(load.Get());
    load.Reset();
    EXPECT_EQ(observed->GetState(), kPollStateFailed);

    StartThreads();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(m_Opener->GetOpenCount("a.lua"), 0);
    EXPECT_EQ(observed->GetState(), kPollStateFailed);
}

// A 20 MiB file whose reads wait at a gate: the load is given up while its
// first piece is being read, and no further piece is read.
TEST_F(FileContentsRegistryTest, GivenUpLoadStopsWithinOnePiece)
{
    struct Case {
        const char* m_Name;
        bool m_ByCancel; // the queue is cancelled, or the last holder lets go
    };
    for (const Case& c : {Case{"holder lets go", false}, Case{"queue cancelled", true}}) {
        SCOPED_TRACE(c.m_Name);
        Gate gate;
        std::atomic<int> readCount{0};
        std::atomic<bool> released{false};
        m_Opener->AddMaker("big.pcs", [&](const std::string& path) {
            // The fake has no bytes of its own but claims a length of 20 << 20 = 20,971,520, so
            // reading it takes more than one piece.
            auto file = halde::MakeRefCounted<FakeFile>(path, std::vector<std::uint8_t>{}, 20 << 20);
            file->m_ReadCount = &readCount;
            file->m_BeforeRead = [&] { gate.Pass(); };
            file->m_OnRelease = [&] { released = true; };
            return halde::HdRefCountablePtr<GFile>(file);
        });
        m_Opener->AddFile("queued.lua", Bytes("q"));
        // A single thread is essential: while it waits at the gate inside the big file, queued.lua
        // cannot start, so a cancel finds it still in the queue.
        StartThreads(1);
        FileContentsRef big = GetRegistry().Load<FileData>("big.pcs");
        FileContentsRef queued = GetRegistry().Load<FileData>("queued.lua");
        const halde::HdRefCountablePtr<PollStateInterface> observed(big.Get());
        // The count reaches 1 while the gate is still shut, so from here on the loader is known to
        // be inside its first read.
        ASSERT_TRUE(WaitUntil([&] { return readCount == 1; }));
        EXPECT_EQ(observed->GetState(), kPollStateLoading);

        if (c.m_ByCancel) {
            GetQueue().CancelAll();
            // The load behind it never started: discarded, hence failed.
            EXPECT_EQ(queued.GetState(), kPollStateFailed);
        } else {
            big.Reset();
            // The state turns to failed at once, while the I/O thread is still stuck in the read.
            EXPECT_EQ(observed->GetState(), kPollStateFailed);
        }
        gate.Open(64);
        // Release of the file shows that the loader has finished with it, so the read count
        // checked below can no longer rise.
        ASSERT_TRUE(WaitUntil([&] { return released.load(); }));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(readCount, 1);
        EXPECT_EQ(observed->GetState(), kPollStateFailed);
        EXPECT_FALSE(observed->GetContents());
        // The file's callbacks refer to locals of this iteration, so the thread is dropped before
        // they go out of scope. It also means that the next round again runs with one thread only.
        m_Threads.reset();
    }
}

TEST_F(FileContentsRegistryTest, LoadsThatCannotBeReadWholeFail)
{
    struct Case {
        const char* m_Name;
        std::int64_t m_Length;
        std::int32_t m_ReadLimit;
        int m_ExpectedReads;
    };
    // In the first case a read yields 5 of 10 bytes, and the load fails after that one read
    // instead of asking for the rest. In the second the length is 4,294,967,306, whose low 32 bits
    // are 10, and the load is refused before any read.
    const Case cases[] = {
        {"short read", 10, 5, 1},
        // Its 32-bit length would claim 10 bytes.
        {"longer than 2 GiB", (std::int64_t{1} << 32) + 10, INT32_MAX, 0},
    };
    StartThreads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        std::atomic<int> readCount{0};
        // Building the path from the case name gives each case a key of its own, so no case can be
        // served by another's load.
        const std::string path = std::string(c.m_Name) + ".lua";
        m_Opener->AddMaker(path, [&](const std::string& p) {
            auto file = halde::MakeRefCounted<FakeFile>(p, std::vector<std::uint8_t>{}, c.m_Length);
            file->m_ReadLimit = c.m_ReadLimit;
            file->m_ReadCount = &readCount;
            return halde::HdRefCountablePtr<GFile>(file);
        });
        FileContentsRef load = GetRegistry().Load<FileData>(path);
        ASSERT_TRUE(WaitSettled(load.Get()));
        EXPECT_EQ(load.GetState(), kPollStateFailed);
        EXPECT_EQ(readCount, c.m_ExpectedReads);
    }
}

TEST_F(FileContentsRegistryTest, WithoutAnOpenerLoadsFail)
{
    // Takes away the opener that SetUp installed. The request still returns a load, and the lack
    // of an opener shows only as its failed state.
    GetRegistry().SetFileOpener(nullptr);
    StartThreads();
    FileContentsRef load = GetRegistry().Load<FileData>("a.lua");
    ASSERT_TRUE(WaitSettled(load.Get()));
    EXPECT_EQ(load.GetState(), kPollStateFailed);
}

TEST_F(FileContentsRegistryTest, ProgramOpenerLoadsDataFolderFiles)
{
    io_test::TempDataFolder folder;
    io_test::TempDataFolder::WriteFile("script/main.lua", "print('hi')");
    io_test::TempDataFolder::WriteFile("empty.lua", "");
    io_test::TempDataFolder::WriteFile("huge.bin", "");
    std::filesystem::resize_file("huge.bin", (std::uintmax_t{1} << 32) + 10); // sparse
    GetRegistry().SetFileOpener(GFxFileOpenerAkStream::Create(GFxFileOpenerAkStream::kPriorityFileContents));
    StartThreads();

    struct Case {
        const char* m_Path;
        int m_State;
        const char* m_Text;
    };
    // An empty file is a success with empty text, not a failure. The path with a parent step is
    // refused although it would resolve to the file loaded in the first case.
    const Case cases[] = {
        {"script/main.lua", kPollStateLoaded, "print('hi')"},
        {"empty.lua", kPollStateLoaded, ""},
        {"script/../script/main.lua", kPollStateFailed, nullptr},
        {"huge.bin", kPollStateFailed, nullptr},
        {"script", kPollStateFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Path);
        FileContentsRef load = GetRegistry().Load<FileData>(c.m_Path);
        ASSERT_TRUE(WaitSettled(load.Get()));
        EXPECT_EQ(load.GetState(), c.m_State);
        halde::HdRefCountablePtr<FileData> data;
        load.Poll(data);
        // Tests the pointer, not the text: null marks a case expected to fail, while "" still has
        // its contents checked.
        if (c.m_Text) {
            ASSERT_TRUE(data);
            EXPECT_EQ(data->GetText(), c.m_Text);
        }
    }
}

} // namespace
} // namespace application
