/*
 * Checks how kit images become engine textures and how those textures are replaced, announced and
 * released. Textures are made on a fake device and share one texture list; an image goes in
 * through InitTexture, is converted, and its level 0 is read back as bytes. Handlers that record
 * their calls show what a texture reports when its data is lost, its renderer goes or the device
 * is reset. The last test follows the list itself: engine textures dropped on another thread stay
 * in it until they are drained.
 */
#include "app/ui/GTextureImpl.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "halde/platform/NullResourceFactory.h"
#include "tarn_test/FakeDevice.h"

namespace application {
namespace {

using middleware::uikit::Image;
using middleware::uikit::Renderer;
using middleware::uikit::Texture;
using middleware::uikit::TextureUpdateRect;
using Bytes = std::vector<std::uint8_t>;

// Records what a texture tells it; optionally removes itself when told.
class RecordingHandler final : public Texture::ChangeHandler {
public:
    void OnChange(Renderer* renderer, int kind) override
    {
        m_Events.push_back(kind);
        m_Renderers.push_back(renderer);
        // The event is recorded before the handler removes itself, and the removal happens while
        // the texture is still going through its handlers.
        if (m_RemoveFrom) m_RemoveFrom->RemoveChangeHandler(this);
    }
    bool Recreate(Renderer*) override
    {
        // The value 100 marks a call to Recreate in the same list as the change kinds, so that the
        // order of the two sorts of call can be compared.
        m_Events.push_back(100);
        return true;
    }

    std::vector<int> m_Events;
    std::vector<Renderer*> m_Renderers;
    // Null means that the handler stays registered; otherwise it names the texture to leave on the
    // first change.
    Texture* m_RemoveFrom = nullptr;
};

class GTextureImplTest : public ::testing::Test {
protected:
    halde::HdRefCountablePtr<GTextureImpl> Make()
    {
        // All textures of a test share the fixture's list, device and renderer, which is what lets
        // the last test count them through the list.
        return halde::MakeRefCounted<GTextureImpl>(m_List, &m_Device, m_Renderer);
    }
    // Level 0 of the texture's engine texture as it stands.
    Bytes Level0(const GTextureImpl& texture)
    {
        // The cast holds only while the engine texture is one that the fake device made, so this
        // is for use after a successful InitTexture. The bytes are returned as a copy and do not
        // follow later changes.
        auto& fake = static_cast<tarn_test::FakeTexture&>(*texture.GetEngineTexture());
        return fake.GetImage().m_Levels.at(0);
    }

    // Declared before the list and therefore destroyed after it, as the list may have been given
    // this device's address.
    tarn_test::FakeDevice m_Device;
    std::shared_ptr<GTextureList> m_List = std::make_shared<GTextureList>();
    // The owner's identity only: textures hand it to their handlers.
    Renderer* m_Renderer = reinterpret_cast<Renderer*>(0x1000);
};

TEST_F(GTextureImplTest, ImagesAreConvertedToTheEngineFormats)
{
    struct Case {
        int m_Format;
        int m_Width;
        Bytes m_Pixels;
        int m_EngineFormat;
        Bytes m_Texels;
    };
    const Case cases[] = {
        // R, G, B, A becomes B, G, R, A.
        {middleware::uikit::kImageARGB8888, 2, {1, 2, 3, 4, 5, 6, 7, 8}, halde::kColourFormatARGB8,
         {3, 2, 1, 4, 7, 6, 5, 8}},
        // (s0, s1, s2) is the opaque word 0xFFs0s1s2: bytes s2, s1, s0, FF.
        {middleware::uikit::kImageRGB888, 2, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, halde::kColourFormatARGB8,
         {0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0xFF}},
        {middleware::uikit::kImageL8, 3, {7, 8, 9}, halde::kColourFormatL8, {7, 8, 9}},
        {middleware::uikit::kImageA8, 3, {0, 128, 255}, halde::kColourFormatA8, {0, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Format);
        auto texture = Make();
        // With a height of 1 the whole data is one row, so its size is also the pitch. The rows of
        // 3 bytes for L8 and A8 show that widths which are not a multiple of 4 work.
        const Image image{c.m_Format, c.m_Width, 1, static_cast<int>(c.m_Pixels.size()), c.m_Pixels.data()};
        ASSERT_TRUE(texture->InitTexture(&image, 0, 0));
        EXPECT_TRUE(texture->IsDataValid());
        EXPECT_EQ(texture->GetEngineTexture()->GetFormat(), c.m_EngineFormat);
        EXPECT_EQ(texture->GetEngineTexture()->GetSamplerWord(), GTextureImpl::kSamplerWord);
        EXPECT_EQ(Level0(*texture), c.m_Texels);
        EXPECT_EQ(texture->GetWidth(), c.m_Width);
    }
}

TEST_F(GTextureImplTest, Dxt1RowsOfBlocksAreCopiedAtThePitch)
{
    // 5 x 5 pixels: two rows of two 8-byte blocks; the source pitch is wider.
    Bytes blocks(60);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i);
    const Image image{middleware::uikit::kImageDXT1, 5, 5, 20, blocks.data()};
    auto texture = Make();
    ASSERT_TRUE(texture->InitTexture(&image, 0, 0));
    // A row of two blocks is 16 bytes and the next begins 20 bytes after it, so bytes 16 to 19 are
    // padding. The texture must hold bytes 0 to 15 followed by 20 to 35.
    Bytes expected(blocks.begin(), blocks.begin() + 16);
    expected.insert(expected.end(), blocks.begin() + 20, blocks.begin() + 36);
    EXPECT_EQ(Level0(*texture), expected);
}

TEST_F(GTextureImplTest, EqualImagesReuseTheEngineTextureAndOthersMakeANewOne)
{
    const Bytes pixels(16, 0x55);
    const Image image{middleware::uikit::kImageARGB8888, 2, 2, 8, pixels.data()};
    auto texture = Make();
    // The target size changes only the size that is reported; the image itself stays 2 by 2.
    ASSERT_TRUE(texture->InitTexture(&image, 64, 32));
    EXPECT_EQ(texture->GetWidth(), 64) << "the target size is what the kit sees";
    EXPECT_EQ(texture->GetHeight(), 32);
    // Holding this pointer keeps the first engine texture alive, so a later one cannot come to lie
    // at the same address and look equal.
    const halde::platform::TexturePtr first = texture->GetEngineTexture();
    ASSERT_TRUE(texture->InitTexture(&image, 0, 0));
    EXPECT_EQ(texture->GetEngineTexture(), first);
    // Width and height are the same as before and only the format differs, which is enough to
    // require a new engine texture.
    const Image a8{middleware::uikit::kImageA8, 2, 2, 2, pixels.data()};
    ASSERT_TRUE(texture->InitTexture(&a8, 0, 0));
    EXPECT_NE(texture->GetEngineTexture(), first);
}

TEST_F(GTextureImplTest, FailuresLeaveThePlaceholderAtSizeZero)
{
    const Bytes pixels(64, 1);
    const Image good{middleware::uikit::kImageARGB8888, 2, 2, 8, pixels.data()};
    struct Case {
        const char* m_What;
        Image m_Image;
        bool m_FailCreation;
    };
    // Four ARGB pixels need 16 bytes a row, so a pitch of 8 is too short. The image for the failed
    // creation differs from the good one in size and format, so the existing engine texture cannot
    // be reused and a creation has to be tried.
    const Case cases[] = {
        {"an unknown format", {3, 2, 2, 8, pixels.data()}, false},
        {"a pitch shorter than a row", {middleware::uikit::kImageARGB8888, 4, 2, 8, pixels.data()}, false},
        {"a failed creation", {middleware::uikit::kImageA8, 3, 3, 3, pixels.data()}, true},
    };
    for (const Case& c : cases) {
        auto texture = Make();
        // Each case starts from a filled texture, so the checks show that a failure also clears
        // what was there before.
        ASSERT_TRUE(texture->InitTexture(&good, 0, 0));
        // Switched on only after the good image is in, and off again at the end of the case so
        // that the next one can start.
        m_Device.FailCreations(c.m_FailCreation);
        EXPECT_FALSE(texture->InitTexture(&c.m_Image, 0, 0)) << c.m_What;
        EXPECT_FALSE(texture->IsDataValid()) << c.m_What;
        EXPECT_EQ(texture->GetWidth(), 0) << c.m_What;
        m_Device.FailCreations(false);
    }
    auto sized = Make();
    EXPECT_FALSE(sized->InitTexture(8, 8, middleware::uikit::kImageL8, 1, 0, 0)) << "sized textures are RGB or A8";
    // The null texture counts as no texture: it is refused even though a size is given, and the
    // width stays 0.
    EXPECT_FALSE(sized->InitTexture(halde::platform::NullResourceFactoryBase::GetInstance().NullTexture(), 4, 4));
    EXPECT_EQ(sized->GetWidth(), 0);
}

TEST_F(GTextureImplTest, NoImageEmptiesTheTextureAndTellsEveryHandler)
{
    auto texture = Make();
    const Bytes pixels(4, 9);
    const Image image{middleware::uikit::kImageA8, 2, 2, 2, pixels.data()};
    ASSERT_TRUE(texture->InitTexture(&image, 0, 0));
    RecordingHandler leaving;
    RecordingHandler staying;
    leaving.m_RemoveFrom = texture.Get();
    // The handler that leaves is registered first. Its removal in the middle of the round could
    // shift the one behind it and make the loop pass it by.
    texture->AddChangeHandler(&leaving);
    texture->AddChangeHandler(&staying);
    // The cast picks the overload that takes an image. Having no image is a valid request to empty
    // the texture, so the result is true and not a failure.
    EXPECT_TRUE(texture->InitTexture(static_cast<const Image*>(nullptr), 0, 0));
    EXPECT_FALSE(texture->IsDataValid());
    EXPECT_EQ(leaving.m_Events, std::vector<int>{Texture::kChangeDataLost});
    EXPECT_EQ(staying.m_Events, std::vector<int>{Texture::kChangeDataLost}) << "not skipped by the removal";
    EXPECT_EQ(staying.m_Renderers, std::vector<Renderer*>{m_Renderer});
}

TEST_F(GTextureImplTest, UpdateCopiesA8RectanglesIntoLevel0Only)
{
    // A 4 x 3 source: byte 10 * row + column.
    Bytes source(12);
    for (int i = 0; i < 12; ++i) source[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 * (i / 4) + i % 4);
    const Image glyphs{middleware::uikit::kImageA8, 4, 3, 4, source.data()};
    const Image argb{middleware::uikit::kImageARGB8888, 1, 3, 4, source.data()};
    // The first rectangle takes source columns 2 and 3 of rows 1 and 2, the bytes 12, 13, 22 and
    // 23. The second would reach column 3 + 2 = 5 of a texture 4 wide, and the third reads up to
    // column 5 of an image 4 wide.
    const TextureUpdateRect rects[] = {
        {1, 1, 2, 1, 4, 3},   // 2 x 2 from (2, 1) to (1, 1)
        {3, 3, 0, 0, 2, 1},   // runs past the texture: skipped
        {0, 0, 3, 0, 5, 1},   // runs past the image: skipped
    };
    auto texture = Make();
    ASSERT_TRUE(texture->InitTexture(4, 4, middleware::uikit::kImageA8, 1, 0, 0));
    const Bytes empty(16, 0);
    texture->Update(1, 3, rects, &glyphs);
    EXPECT_EQ(Level0(*texture), empty) << "level 1";
    texture->Update(0, 3, rects, &argb);
    EXPECT_EQ(Level0(*texture), empty) << "an ARGB image";
    texture->Update(0, 3, rects, &glyphs);
    // The four bytes land in rows 1 and 2 at columns 1 and 2, offsets 5, 6, 9 and 10. The two
    // skipped rectangles do not keep the valid one from being copied.
    const Bytes expected = {0, 0, 0, 0, 0, 12, 13, 0, 0, 22, 23, 0, 0, 0, 0, 0};
    EXPECT_EQ(Level0(*texture), expected);

    auto rgb = Make();
    ASSERT_TRUE(rgb->InitTexture(2, 2, middleware::uikit::kImageARGB8888, 1, 0, 0));
    rgb->Update(0, 1, rects, &glyphs);
    EXPECT_EQ(Level0(*rgb), Bytes(16, 0)) << "an ARGB texture";
}

TEST_F(GTextureImplTest, AnEngineTextureIsShownAtItsOwnOrTheGivenSize)
{
    const auto target = m_Device.CreateRenderTarget(96, 48, 1, halde::kColourFormatARGB8, halde::kDepthFormatNone);
    const auto engine = target->GetTexture(0, 0x22211);
    auto texture = Make();
    ASSERT_TRUE(texture->InitTexture(engine, 0, 0));
    EXPECT_EQ(texture->GetEngineTexture(), engine);
    EXPECT_EQ(texture->GetWidth(), 96);
    EXPECT_EQ(texture->GetHeight(), 48);
    // Each axis is decided by itself: the width of 10 is taken as given, while the height of 0
    // falls back to the engine texture's own 48.
    ASSERT_TRUE(texture->InitTexture(engine, 10, 0));
    EXPECT_EQ(texture->GetWidth(), 10);
    EXPECT_EQ(texture->GetHeight(), 48);
}

TEST_F(GTextureImplTest, TheSamplerIsFixedByOneCloneThatStays)
{
    const Bytes pixels(4, 1);
    const Image image{middleware::uikit::kImageA8, 2, 2, 2, pixels.data()};
    auto texture = Make();
    ASSERT_TRUE(texture->InitTexture(&image, 0, 0));
    const auto original = texture->GetEngineTexture();
    texture->FixSampler(GTextureImpl::kSamplerWord);
    EXPECT_EQ(texture->GetEngineTexture(), original) << "same word, no clone";
    // A different word swaps in a clone and leaves the original object as it was. The second call
    // with the same word must find the clone already right; otherwise repeated calls would make a
    // new one each time.
    texture->FixSampler(0x11);
    const auto clone = texture->GetEngineTexture();
    EXPECT_NE(clone, original);
    EXPECT_EQ(clone->GetSamplerWord(), 0x11u);
    texture->FixSampler(0x11);
    EXPECT_EQ(texture->GetEngineTexture(), clone);
}

TEST_F(GTextureImplTest, ADetachedTextureIsEmptyAndCannotBeFilled)
{
    const Bytes pixels(4, 1);
    const Image image{middleware::uikit::kImageA8, 2, 2, 2, pixels.data()};
    auto texture = Make();
    ASSERT_TRUE(texture->InitTexture(&image, 0, 0));
    RecordingHandler handler;
    texture->AddChangeHandler(&handler);
    // The handler is registered before this call because detaching is what it must hear about.
    // Afterwards the texture has no renderer, and the three forms of InitTexture, from an image,
    // by size and from an engine texture, must all refuse.
    texture->Detach(m_Renderer);
    EXPECT_EQ(handler.m_Events, std::vector<int>{Texture::kChangeRendererReleased});
    EXPECT_FALSE(texture->IsDataValid());
    EXPECT_EQ(texture->GetRenderer(), nullptr);
    EXPECT_FALSE(texture->InitTexture(&image, 0, 0));
    EXPECT_FALSE(texture->InitTexture(2, 2, middleware::uikit::kImageA8, 1, 0, 0));
    const auto target = m_Device.CreateRenderTarget(8, 8, 1, halde::kColourFormatARGB8, halde::kDepthFormatNone);
    EXPECT_FALSE(texture->InitTexture(target->GetTexture(0, 0), 0, 0));
}

TEST_F(GTextureImplTest, AResetTellsEveryHandlerThenAsksThemToRecreate)
{
    auto texture = Make();
    RecordingHandler first;
    RecordingHandler second;
    texture->AddChangeHandler(&first);
    texture->AddChangeHandler(&second);
    // The texture was never filled, and its handlers are told all the same. Each list shows that
    // handler's own order, the reset first and then the request to recreate.
    texture->RecreateAfterReset(m_Renderer);
    EXPECT_EQ(first.m_Events, (std::vector<int>{Texture::kChangeDeviceReset, 100}));
    EXPECT_EQ(second.m_Events, (std::vector<int>{Texture::kChangeDeviceReset, 100}));
}

TEST_F(GTextureImplTest, EngineTexturesDroppedAwayFromTheDeviceThreadWaitForTheDrain)
{
    constexpr int kCount = 10000;
    const Bytes pixels(4, 1);
    const Image image{middleware::uikit::kImageA8, 2, 2, 2, pixels.data()};
    // Called on the test's own thread, which plays the device's thread from here on; the loader
    // below is the other one.
    m_List->SetDevice(&m_Device);
    std::vector<halde::HdRefCountablePtr<GTextureImpl>> textures;
    std::vector<halde::platform::TexturePtr> engines;
    for (int i = 0; i < kCount; ++i) {
        textures.push_back(Make());
        ASSERT_TRUE(textures.back()->InitTexture(&image, 0, 0));
        // This second reference keeps each engine texture alive past its owner, so the reference
        // counts can be read later.
        engines.push_back(textures.back()->GetEngineTexture());
    }
    EXPECT_EQ(m_List->Snapshot().size(), static_cast<std::size_t>(kCount));
    // The kit drops them on a loading thread, which never waits.
    std::thread loader([&textures] { textures.clear(); });
    // Joining first means the counts below are read when the loader has finished, without a race.
    loader.join();
    EXPECT_EQ(m_List->GetCount(), 0u);
    EXPECT_EQ(m_List->GetPendingReleaseCount(), static_cast<std::size_t>(kCount));
    // One reference is the test's own and the other belongs to the release list. The drain gives
    // up the second, which leaves 1.
    EXPECT_EQ(engines.front()->GetRefCount(), 2) << "still held by the release list";
    EXPECT_EQ(m_List->DrainReleases(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(engines.front()->GetRefCount(), 1);

    // On the device's thread the engine texture goes at once.
    auto here = Make();
    ASSERT_TRUE(here->InitTexture(&image, 0, 0));
    const auto engine = here->GetEngineTexture();
    // Drops the only reference to the texture on the device's thread. Nothing is queued this time,
    // so no drain is needed before the count is down to the test's own reference.
    here = nullptr;
    EXPECT_EQ(m_List->GetPendingReleaseCount(), 0u);
    EXPECT_EQ(engine->GetRefCount(), 1);
}

} // namespace
} // namespace application
