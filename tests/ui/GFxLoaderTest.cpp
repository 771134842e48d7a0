/*
 * Checks how the program sets up the UI kit: the states in its loader, the font map, the log that
 * turns kit messages into debug lines, and the debug allocator. GetGFxLoader gives the loader
 * shared by the whole process, so what one test changes in it is still there for the next. The log
 * cases depend on their order, because one log object serves them all and remembers certain texts.
 * The allocator test replaces the kit's general allocator for a few calls and then resets it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/GFxLoader.h"
#include "app/ui/GFxLogTarn.h"
#include "app/ui/GRendererTarnImpl.h"
#include "app/ui/MyDebugAllocator.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/Renderer.h"
#include "middleware/uikit/UrlBuilder.h"
#include "tarn_test/CapturingLog.h"

namespace application {
namespace {

using namespace middleware::uikit;

TEST(GFxLoaderTest, TheProcessLoaderHoldsTheProgramsStatesInTheirOrder)
{
    GFxLoader& loader = GetGFxLoader();
    // The kit makes the opener, zlib support and glyph cache with the loader;
    // the program sets the rest.
    EXPECT_EQ(loader.GetStateKinds(), (std::vector<int>{10, 29, 17, 20, 18, 31, 12, 5, 3, 11, 22, 6, 4, 1}));
    EXPECT_NE(loader.GetJpegSupport(), nullptr);

    const auto tasks = loader.GetState<ThreadedTaskManager>();
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->GetDefaultStackSize(), 128u * 1024u);
    ASSERT_EQ(tasks->GetWorkerThreads().size(), 2u);
    // The two groups of workers have masks with no bit in common: one worker for the first, four
    // for the second. The second group's stacks are half the default of 128 KiB.
    EXPECT_EQ(tasks->GetWorkerThreads()[0].m_TaskMask, 0x10000u);
    EXPECT_EQ(tasks->GetWorkerThreads()[0].m_Count, 1u);
    EXPECT_EQ(tasks->GetWorkerThreads()[1].m_TaskMask, 0x20000u);
    EXPECT_EQ(tasks->GetWorkerThreads()[1].m_Count, 4u);
    EXPECT_EQ(tasks->GetWorkerThreads()[1].m_StackSize, 64u * 1024u);

    const FontCacheManager::TextureConfig& cache = loader.GetState<FontCacheManager>()->GetTextureConfig();
    EXPECT_EQ(cache.m_TextureWidth, 512u);
    EXPECT_EQ(cache.m_TextureHeight, 512u);
    EXPECT_EQ(cache.m_MaxNumTextures, 8u);
    // The slot height and the padding of 2 add up to 64, an eighth of the texture's 512.
    EXPECT_EQ(cache.m_MaxSlotHeight, 62u);
    EXPECT_EQ(cache.m_SlotPadding, 2u);
    EXPECT_EQ(cache.m_TexUpdWidth, 512u);
    EXPECT_EQ(cache.m_TexUpdHeight, 512u);

    EXPECT_EQ(loader.GetState<ActionControl>()->GetActionFlags(), 0xCu);
    EXPECT_FALSE(loader.GetState<ImageCreator>()->IsKeepingBindData());
    const auto config = loader.GetState<RenderConfig>();
    EXPECT_EQ(config->GetRenderFlags(), 1u);
    // Compared by address: the configuration must point to the program's one renderer instance.
    EXPECT_EQ(config->GetRenderer(), &GRendererTarnImpl::GetInstance());
    EXPECT_TRUE(dynamic_cast<GFxLogTarn*>(loader.GetState<Log>().Get()));
    // No image movie is loaded and "logo" shows no live picture; the
    // translator knows no key.
    EXPECT_FALSE(loader.GetState<ImageLoader>()->LoadImage("img://logo"));
    std::string text;
    EXPECT_FALSE(loader.GetState<Translator>()->Translate("MSG_TITLE", text));
    // None of the program's own naming rules claims this name, so the result is the plain joining
    // of folder and file.
    UrlBuilder::LocationInfo location{UrlBuilder::kUseImport, "parts.gfx", "ui/"};
    EXPECT_EQ(loader.GetState<UrlBuilder>()->BuildUrl(location), "ui/parts.gfx");
}

TEST(GFxLoaderTest, ClearFontMapInstallsANewEmptyMap)
{
    GFxLoader& loader = GetGFxLoader();
    loader.MapFont("$Title", "Rounded", 0, 1.5f);
    GFxLoader::FontMapping mapping;
    ASSERT_TRUE(loader.FindFontMapping("$Title", mapping));
    EXPECT_EQ(mapping.m_MappedName, "Rounded");
    // The held reference keeps the old map alive. Its address cannot be reused, so the inequality
    // after the clearing proves that a different object was installed.
    const auto before = loader.GetState<FontMap>();
    loader.ClearFontMap();
    EXPECT_NE(loader.GetState<FontMap>(), before);
    EXPECT_FALSE(loader.FindFontMapping("$Title", mapping));
}

// LogMessageVarg takes a va_list, which has to be started and ended in the function that owns the
// variable arguments.
void Report(GFxLogTarn& log, int kind, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    log.LogMessageVarg(kind, format, args);
    va_end(args);
}

TEST(GFxLogTarnTest, ReportableMessagesBecomeOneDebugLineEach)
{
    struct Case {
        int m_Kind;
        const char* m_Text;
        bool m_FlgReported;
    };
    // The order of the entries matters: a repeated text of kind 16 or 17 stays silent, while a new
    // one is reported. For kind 32 the wording decides, as four known script messages are dropped
    // and another error passes. The "Invoked method" text is dropped as kind 32 but reported as
    // kind 34, so the kind counts as well.
    const Case cases[] = {
        // An image or font file that cannot be used, a font found nowhere:
        // once per text.
        {16, "movie ui/a.gfx: image ui/x.png cannot be read", true},
        {16, "movie ui/a.gfx: image ui/x.png cannot be read", false},
        {17, "font \"Title\" not found: its text is not drawn", true},
        {17, "font \"Title\" not found: its text is not drawn", false},
        {17, "font \"Other\" not found: its text is not drawn", true},
        {33, "script warning", false},
        {32, "Error: Static method 'broadcastMessage' is not found. in _root", false},
        {32, "Error: CallMethod - can't find method broadcastMessage", false},
        {32, "Error: CallMethod - 'apply' on invalid object.", false},
        {32, "Error: Invoked method is not a function: menu.open", false},
        {34, "Error: Invoked method is not a function: menu.open", true},
        {32, "Error: [ui/menu.gfx] ui/menu.gfx:3: attempt to index a nil value", true},
        {2, "bad movie ui/x.gfx: root: missing", true},
    };
    // Made outside the loop on purpose: a new log for each case would have no memory of earlier
    // texts, and the repeats would be reported.
    GFxLogTarn log;
    for (const Case& c : cases) {
        // A fresh capture for each case, so that lines from earlier cases are not counted again.
        tarn_test::CapturingLog captured;
        Report(log, c.m_Kind, "%s\n", c.m_Text);
        const std::vector<std::string> lines = captured.GetLines();
        if (c.m_FlgReported) {
            ASSERT_EQ(lines.size(), 1u) << c.m_Text;
            EXPECT_EQ(lines[0], std::string("> GFx: ") + c.m_Text + "\n") << "one line, the newline not doubled";
        } else {
            EXPECT_TRUE(lines.empty()) << c.m_Text;
        }
    }
    tarn_test::CapturingLog captured;
    const std::string longText(5000, 'x');
    Report(log, 2, "%s", longText.c_str());
    ASSERT_EQ(captured.GetLines().size(), 1u);
    // An overlong text is cut to one character less than the buffer size, which leaves room for
    // the terminating zero. The line still ends in a newline, though this message brought none.
    EXPECT_EQ(captured.GetLines()[0], "> GFx: " + longText.substr(0, GFxLogTarn::kBufferSize - 1) + "\n");
}

// Counts what reaches the kit's general allocator.
class CountingAllocator final : public Allocator {
public:
    void Free(void* block) override
    {
        ++m_Frees;
        std::free(block);
    }
    void* Alloc(std::size_t size) override
    {
        ++m_Allocs;
        return std::malloc(size);
    }
    void* Realloc(void* block, std::size_t size) override
    {
        ++m_Reallocs;
        return std::realloc(block, size);
    }
    // Goes through Free, so plain and aligned blocks share the same counters.
    void FreeAligned(void* block) override { Free(block); }
    // Drops the alignment, which is enough here because the test releases the block without using
    // it. Since the memory comes from malloc, Free can hand it to std::free.
    void* AllocAligned(std::size_t size, std::size_t) override { return Alloc(size); }
    const AllocatorStats* GetStats() const override { return nullptr; }
    int m_Allocs = 0;
    int m_Frees = 0;
    int m_Reallocs = 0;
};

TEST(MyDebugAllocatorTest, TheInstalledDebugAllocatorForwardsToTheGeneralOne)
{
    // Called for its effect alone: the debug allocator fetched next is in place once the loader
    // has been made.
    GetGFxLoader();
    DebugAllocator* debug = GetDebugAllocator();
    ASSERT_TRUE(dynamic_cast<MyDebugAllocator*>(debug));
    CountingAllocator counting;
    // From here to the reset, whatever the kit allocates is counted, so no other use of the kit
    // may come in between.
    SetAllocator(&counting);
    void* block = debug->Alloc(16, 7, "file.cpp", 12);
    block = debug->Realloc(block, 64, 7, "file.cpp", 13);
    debug->Free(block);
    debug->FreeAligned(debug->AllocAligned(32, 16, 7, "file.cpp", 14));
    // The reset comes before the counting allocator goes out of scope, or the kit would keep a
    // pointer to a destroyed object. Its counters can still be read.
    SetAllocator(nullptr);
    // Alloc and AllocAligned make two allocations, Free and FreeAligned make two frees, and
    // Realloc is counted separately.
    EXPECT_EQ(counting.m_Allocs, 2);
    EXPECT_EQ(counting.m_Reallocs, 1);
    EXPECT_EQ(counting.m_Frees, 2);
    EXPECT_EQ(debug->GetStats(), nullptr);
}

} // namespace
} // namespace application
