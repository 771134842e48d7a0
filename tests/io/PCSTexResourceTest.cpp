// Sprite texture resources on the recording fake device: the fill on the I/O
// worker pool and its hand-shake with the game thread (here the test's main thread, which
// runs the queued device tasks), the refill after a device reset, stopping,
// and what each quad binds.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "PCSTestSupport.h"
#include "app/io/IOWorkerPool.h"

namespace application::pcsdata_detail {
namespace {

using pcs_test::AsFake;
using pcs_test::Bytes;
using pcs_test::FakeRendererSetup;
using pcs_test::MakeTexture;
using pcs_test::ReadTable;
using halde::platform::TexturePtr;

constexpr std::uint32_t kL8 = PCSFormat::kPixelFormatL8;
constexpr std::uint32_t kDXT5 = PCSFormat::kPixelFormatDXT5;
constexpr std::uint32_t kZip = PCSFormat::kStorageZip;
constexpr std::uint32_t kRaw = PCSFormat::kStorageRaw;

using ResourcePtr = halde::HdRefCountablePtr<PCSTexResource>;
using TextureLists = std::vector<std::vector<TexturePtr>>;

class PCSTexResourceTest : public ::testing::Test {
protected:
    static halde::HdRefCountablePtr<TexTable> MakeTable(std::vector<PCSContainerWriter::Texture> textures)
    {
        PCSContainerWriter writer;
        for (auto& texture : textures) writer.AddTexture(std::move(texture));
        return ReadTable(writer.Build());
    }
    // Two entries: 32 texels of L8 in 4 by 4 cells on two compressed pages,
    // and one raw page of 8 texels of DXT5 without a grid.
    static halde::HdRefCountablePtr<TexTable> MakeTwoEntryTable()
    {
        return MakeTable({MakeTexture(kL8, kZip, 5, 2, 2, 3), MakeTexture(kDXT5, kRaw, 3, 0, 1, 8)});
    }
    static bool PumpUntilFilled(const PCSTexResource& resource)
    {
        return FakeRendererSetup::PumpUntil([&] { return resource.GetFillState() == PCSTexResource::kFilled; });
    }
    static Bytes DecodedPage(const TexTable& table, int entry, int page)
    {
        Bytes bytes(table.GetEntry(entry).GetRawPageSize(), 0);
        TexTable::DecodePage(table.GetEntry(entry), page, bytes.data());
        return bytes;
    }
    static bool IsAnyLocked(const TextureLists& textures)
    {
        for (const auto& pages : textures) {
            for (const TexturePtr& texture : pages) {
                if (texture->IsLocked()) return true;
            }
        }
        return false;
    }
    static int CountOtherHolders(const TextureLists& textures)
    {
        int count = 0;
        for (const auto& pages : textures) {
            for (const TexturePtr& texture : pages) count += texture->GetRefCount() - 1;
        }
        return count;
    }
    void BindAllStages(PCSTexResource& resource, const PCSImageData::Image& image, const PCSImageData::Quad& quad)
    {
        // Something bound before, so that a null binding shows as a change.
        for (int stage = 0; stage < 3; ++stage) m_Setup.GetFakeDevice().SetTexture(stage, m_Marker.Get());
        resource.BindTextures(m_Setup.GetDevice(), image, quad);
    }

    FakeRendererSetup m_Setup;
    TexturePtr m_Marker = m_Setup.GetFakeDevice().CreateTexture(1, 1, 1, halde::kColourFormatL8, 0);
};

TEST_F(PCSTexResourceTest, EmptyTableIsFilledAtOnceWithoutATask)
{
    const int created = m_Setup.GetFakeDevice().GetCreatedResourceCount();
    ResourcePtr resource = halde::MakeRefCounted<PCSTexResource>(MakeTable({}), 0);
    EXPECT_EQ(resource->GetFillState(), PCSTexResource::kFilled);
    EXPECT_TRUE(resource->WaitForFill(0));
    EXPECT_EQ(DeviceLostTracker::GetInstance().CountResources(), 0);
    EXPECT_EQ(FakeRendererSetup::GetRenderer().GetQueuedCallCount(), 0);
    EXPECT_EQ(m_Setup.GetFakeDevice().GetCreatedResourceCount(), created);
}

TEST_F(PCSTexResourceTest, FillWritesEveryPageIntoItsOwnDynamicTextureAndUnlocksIt)
{
    auto table = MakeTwoEntryTable();
    ResourcePtr resource = halde::MakeRefCounted<PCSTexResource>(table, 0);
    EXPECT_FALSE(resource->IsStopped());
    EXPECT_EQ(DeviceLostTracker::GetInstance().CountResources(), 1);
    // Made on the main thread, the textures exist at once.
    const TextureLists& textures = resource->GetThreadedResource().m_Textures;
    ASSERT_EQ(textures.size(), 2u);
    ASSERT_EQ(textures[0].size(), 2u);
    ASSERT_EQ(textures[1].size(), 1u);

    ASSERT_TRUE(PumpUntilFilled(*resource));
    struct Expected {
        int m_Entry, m_Page, m_Size, m_Format;
        std::uint32_t m_Sampler;
    };
    const Expected expected[] = {{0, 0, 32, halde::kColourFormatL8, 0x20200},
                                 {0, 1, 32, halde::kColourFormatL8, 0x20200},
                                 {1, 0, 8, halde::kColourFormatDXT5, 0x22200}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(testing::Message() << "entry " << e.m_Entry << " page " << e.m_Page);
        tarn_test::FakeTexture* texture = AsFake(textures[e.m_Entry][e.m_Page]);
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->IsDynamic());
        EXPECT_EQ(texture->GetWidth(), e.m_Size);
        EXPECT_EQ(texture->GetHeight(), e.m_Size);
        EXPECT_EQ(texture->GetFormat(), e.m_Format);
        EXPECT_EQ(texture->GetSamplerWord(), e.m_Sampler);
        EXPECT_FALSE(texture->IsLocked());
        EXPECT_EQ(texture->GetImage().m_UnlockedWrites, 1);
        EXPECT_EQ(texture->GetImage().m_Levels[0], DecodedPage(*table, e.m_Entry, e.m_Page));
    }
}

// Many pages of three entries, inflated by one job per page on pools of one
// and of several threads: every page arrives filled, once, in its own
// texture, and the result does not depend on the number of threads.
TEST_F(PCSTexResourceTest, PagesInflatedOnSeveralThreadsAllArriveFilled)
{
    auto table = MakeTable({MakeTexture(kL8, kZip, 6, 1, 24, 5), MakeTexture(kDXT5, kZip, 4, 0, 9, 6),
                            MakeTexture(kL8, kRaw, 5, 2, 7, 7)});
    halde::HdThreadPool& pool = IOWorkerPool::GetInstance();
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        pool.SetThreadCount(threads);
        ResourcePtr resource = halde::MakeRefCounted<PCSTexResource>(table, 0);
        ASSERT_TRUE(PumpUntilFilled(*resource));
        EXPECT_EQ(pool.GetStartedThreadCount(), threads);
        const TextureLists& textures = resource->GetThreadedResource().m_Textures;
        ASSERT_EQ(textures.size(), 3u);
        for (int entry = 0; entry < 3; ++entry) {
            ASSERT_EQ(static_cast<int>(textures[entry].size()), table->GetEntry(entry).GetPageCount());
            for (int page = 0; page < table->GetEntry(entry).GetPageCount(); ++page) {
                SCOPED_TRACE(testing::Message() << "entry " << entry << " page " << page);
                tarn_test::FakeTexture* texture = AsFake(textures[entry][page]);
                ASSERT_NE(texture, nullptr);
                EXPECT_FALSE(texture->IsLocked());
                EXPECT_EQ(texture->GetImage().m_UnlockedWrites, 1);
                EXPECT_EQ(texture->GetImage().m_Levels[0], DecodedPage(*table, entry, page));
            }
        }
    }
    pool.SetThreadCount(IOWorkerPool::GetDefaultThreadCount());
}

// The threads of this process, from the kernel's list of them.
int CountProcessThreads()
{
    int count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Many containers filled together share the I/O worker pool: none makes a
// thread of its own, and every page of each arrives filled.
TEST_F(PCSTexResourceTest, ManyContainersAreFilledByThePoolWithoutThreadsOfTheirOwn)
{
    auto table = MakeTwoEntryTable();
    halde::HdThreadPool& pool = IOWorkerPool::GetInstance();
    pool.SetThreadCount(4);
    // The pool's workers start with its first jobs.
    ResourcePtr first = halde::MakeRefCounted<PCSTexResource>(table, 0);
    ASSERT_TRUE(PumpUntilFilled(*first));
    const int threadsBefore = CountProcessThreads();

    std::vector<ResourcePtr> resources;
    for (int i = 0; i < 16; ++i) resources.push_back(halde::MakeRefCounted<PCSTexResource>(table, 0));
    EXPECT_LE(CountProcessThreads(), threadsBefore);
    for (const ResourcePtr& resource : resources) {
        ASSERT_TRUE(PumpUntilFilled(*resource));
        const TextureLists& textures = resource->GetThreadedResource().m_Textures;
        EXPECT_EQ(AsFake(textures[0][1])->GetImage().m_Levels[0], DecodedPage(*table, 0, 1));
        EXPECT_EQ(AsFake(textures[1][0])->GetImage().m_UnlockedWrites, 1);
    }
    pool.SetThreadCount(IOWorkerPool::GetDefaultThreadCount());
}

TEST_F(PCSTexResourceTest, QuadsBindTheNullTextureUntilFilledThenTheirPages)
{
    // Entry 0: 16 texels in 4 by 4 cells on two pages; entry 1: a palette of
    // 4 texels in 2 by 2 cells on two pages.
    auto table = MakeTable({MakeTexture(kL8, kRaw, 4, 2, 2), MakeTexture(kL8, kRaw, 2, 1, 2)});
    ResourcePtr resource = halde::MakeRefCounted<PCSTexResource>(table, 0);
    const TextureLists& textures = resource->GetThreadedResource().m_Textures;
    const TexturePtr none;
    struct Case {
        const char* m_Name;
        int m_Mode;
        std::uint32_t m_CellCode;
        std::uint32_t m_PaletteCellCode;
        std::array<TexturePtr, 3> m_Bound; // stages 0 to 2 once filled
        bool m_PaletteStages;
    };
    const Case cases[] = {
        {"direct colour, code 21 is on page 1", 3, 21, 0, {textures[0][1], none, none}, false},
        {"direct colour, page 0", 3, 15, 0, {textures[0][0], none, none}, false},
        {"a page beyond the entry binds the null texture", 3, 32, 0, {none, none, none}, false},
        {"a palette image binds the palette page and the next", 1, 0, 3, {textures[0][0], textures[1][0], textures[1][1]}, true},
        {"a palette on the last page has no next page", 2, 0, 4, {textures[0][0], textures[1][1], none}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        PCSImageData::Image image;
        image.m_Mode = c.m_Mode;
        image.m_TextureEntry = 0;
        image.m_PaletteEntry = 1;
        const PCSImageData::Quad quad{c.m_CellCode, c.m_PaletteCellCode, 0};

        // Not filled yet: the null texture, on the palette stages too.
        if (resource->GetFillState() != PCSTexResource::kFilled) {
            BindAllStages(*resource, image, quad);
            EXPECT_EQ(m_Setup.GetFakeDevice().GetBoundTexture(0), none);
            EXPECT_EQ(m_Setup.GetFakeDevice().GetBoundTexture(1), c.m_PaletteStages ? none : m_Marker);
            ASSERT_TRUE(PumpUntilFilled(*resource));
        }
        BindAllStages(*resource, image, quad);
        for (int stage = 0; stage < 3; ++stage) {
            const TexturePtr& expected = (stage == 0 || c.m_PaletteStages) ? c.m_Bound[stage] : m_Marker;
            EXPECT_EQ(m_Setup.GetFakeDevice().GetBoundTexture(stage), expected) << "stage " << stage;
        }
    }
}

TEST_F(PCSTexResourceTest, RefillFollowsASimulatedReset)
{
    auto table = MakeTwoEntryTable();
    ResourcePtr resource = halde::MakeRefCounted<PCSTexResource>(table, 0);
    ASSERT_TRUE(PumpUntilFilled(*resource));
    const TextureLists textures = resource->GetThreadedResource().m_Textures;

    // The device comes back from a reset with empty dynamic textures and
    // calls hook list 6.
    for (const auto& pages : textures) {
        for (const TexturePtr& texture : pages) {
            auto& level = AsFake(texture)->GetImage().m_Levels[0];
            std::fill(level.begin(), level.end(), 0);
        }
    }
    // The refill starts at once on the thread that holds the device; until
    // it ends the pages are not filled.
    FakeRendererSetup::GetRenderer().CallHooks(Renderer::kHookAfterReset);
    EXPECT_NE(resource->GetFillState(), PCSTexResource::kFilled);
    PCSImageData::Image image;
    m_Setup.GetFakeDevice().SetTexture(0, m_Marker.Get());
    resource->BindTextures(m_Setup.GetDevice(), image, {});
    EXPECT_EQ(m_Setup.GetFakeDevice().GetBoundTexture(0), TexturePtr());

    ASSERT_TRUE(PumpUntilFilled(*resource));
    EXPECT_EQ(AsFake(textures[0][1])->GetImage().m_Levels[0], DecodedPage(*table, 0, 1));
    EXPECT_EQ(AsFake(textures[1][0])->GetImage().m_Levels[0], DecodedPage(*table, 1, 0));
    EXPECT_EQ(AsFake(textures[0][0])->GetImage().m_UnlockedWrites, 2);
    resource->BindTextures(m_Setup.GetDevice(), image, {});
    EXPECT_EQ(m_Setup.GetFakeDevice().GetBoundTexture(0), textures[0][0]);
}

// Made on a thread other than the game thread, the resource's textures are
// made and locked by one task that waits for the game thread; the game
// thread (here: the test) drops the last reference before it has run it.
// The drop must neither wait for the game thread nor leave a lock behind.
TEST_F(PCSTexResourceTest, DroppingTheResourceBeforeItsTexturesAreLockedLeavesNothingLocked)
{
    ResourcePtr resource;
    std::thread([&] { resource = halde::MakeRefCounted<PCSTexResource>(MakeTwoEntryTable(), 0); }).join();
    // One task makes and locks the textures: the first fill waits for no
    // other hand-over.
    EXPECT_EQ(FakeRendererSetup::GetRenderer().GetQueuedCallCount(), 1);
    EXPECT_NE(resource->GetFillState(), PCSTexResource::kFilled);
    // The textures' holder outlives the resource until the game thread has
    // let go of them; the test keeps it to look at them.
    halde::HdRefCountablePtr<PCSTexResource::ThreadedResource> threaded(
        const_cast<PCSTexResource::ThreadedResource*>(&resource->GetThreadedResource()));
    resource = nullptr;
    EXPECT_EQ(DeviceLostTracker::GetInstance().CountResources(), 0);

    // The task runs after the drop: it makes and locks the textures, and the
    // stopped fill's end lets go of them.
    ASSERT_TRUE(FakeRendererSetup::PumpUntil([] { return true; }));
    EXPECT_EQ(FakeRendererSetup::GetRenderer().GetQueuedCallCount(), 0);
    const TextureLists& textures = threaded->m_Textures;
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_FALSE(IsAnyLocked(textures));
    EXPECT_NE(threaded->m_FillState.load(), PCSTexResource::kFilled);
    // Every device reference went with the tasks.
    EXPECT_EQ(CountOtherHolders(textures), 0);
}

// Dropped while its many pages are being filled: however far the fill got,
// the textures end unlocked and released.
TEST_F(PCSTexResourceTest, DroppingTheResourceDuringAFillLeavesNothingLocked)
{
    auto table = MakeTable({MakeTexture(kL8, kZip, 7, 0, 64)});
    ResourcePtr resource = halde::MakeRefCounted<PCSTexResource>(table, 0);
    // Made on the main thread, the textures are made and locked at once and
    // the fill runs; its end waits in the queue until the next run.
    EXPECT_EQ(resource->GetFillState(), PCSTexResource::kFilling);
    const TextureLists textures = resource->GetThreadedResource().m_Textures;
    EXPECT_TRUE(IsAnyLocked(textures));
    resource = nullptr;

    ASSERT_TRUE(FakeRendererSetup::PumpUntil([] { return true; }));
    EXPECT_FALSE(IsAnyLocked(textures));
    EXPECT_EQ(CountOtherHolders(textures), 0);
}

TEST_F(PCSTexResourceTest, AfterTheGameThreadEndsResourcesStopAndAreNotRefilled)
{
    ResourcePtr resource = halde::MakeRefCounted<PCSTexResource>(MakeTwoEntryTable(), 0);
    ASSERT_TRUE(PumpUntilFilled(*resource));
    FakeRendererSetup::GetRenderer().CallHooks(Renderer::kHookGameThreadEnd);
    ASSERT_TRUE(io_test::WaitUntil([&] { return resource->IsStopped(); }));
    EXPECT_EQ(resource->GetFillState(), PCSTexResource::kFilled);

    FakeRendererSetup::GetRenderer().CallHooks(Renderer::kHookAfterReset);
    EXPECT_EQ(resource->GetFillState(), PCSTexResource::kNotFilled);
    FakeRendererSetup::GetRenderer().RunQueuedCalls();
    EXPECT_EQ(FakeRendererSetup::GetRenderer().GetQueuedCallCount(), 0);
    EXPECT_EQ(resource->GetFillState(), PCSTexResource::kNotFilled);
}

// The game thread ends before the fill's textures were handed over: the
// stopped fill leaves them not filled, whatever the queued tasks do after.
// Made off the game thread, the resource's textures wait in the queue.
TEST_F(PCSTexResourceTest, FillStoppedBeforeItEndedLeavesTheTexturesNotFilled)
{
    ResourcePtr resource;
    std::thread([&] { resource = halde::MakeRefCounted<PCSTexResource>(MakeTwoEntryTable(), 0); }).join();
    FakeRendererSetup::GetRenderer().CallHooks(Renderer::kHookGameThreadEnd);
    ASSERT_TRUE(io_test::WaitUntil([&] { return resource->IsStopped(); }));
    EXPECT_NE(resource->GetFillState(), PCSTexResource::kFilled);
    FakeRendererSetup::GetRenderer().RunQueuedCalls();
    EXPECT_EQ(resource->GetFillState(), PCSTexResource::kNotFilled);
    EXPECT_FALSE(IsAnyLocked(resource->GetThreadedResource().m_Textures)) << "the stopped fill let go of its locks";
}

// Without a device the textures are placeholders; the fill finishes and
// every quad binds the null texture.
TEST_F(PCSTexResourceTest, FailedTextureCreationFillsNothingAndBindsTheNullTexture)
{
    m_Setup.GetFakeDevice().FailCreations(true);
    ResourcePtr resource = halde::MakeRefCounted<PCSTexResource>(MakeTwoEntryTable(), 0);
    ASSERT_TRUE(PumpUntilFilled(*resource));
    EXPECT_TRUE(resource->GetThreadedResource().m_Textures[0][0]->IsNull());
    m_Setup.GetFakeDevice().SetTexture(0, m_Marker.Get());
    resource->BindTextures(m_Setup.GetDevice(), PCSImageData::Image{}, {});
    EXPECT_EQ(m_Setup.GetFakeDevice().GetBoundTexture(0), TexturePtr());
}

} // namespace
} // namespace application::pcsdata_detail
