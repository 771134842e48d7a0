/*
 * Checks the movie player as a game screen uses it: creation through the factory, the hold while
 * captions load, Y, U and V planes that follow the clock, the end, and the sound. The fixture
 * supplies a data folder, a fake device and a clock that only the test moves, so a test picks a
 * movie time and polls until the picture shows that frame. Playing starts at the first Update, so
 * whatever must hold from the start is set between CreatePlayer and that call. A good player
 * blocks the creation of another, so each one must be released before the next is made.
 */
#include "app/video/VideoPlayer_Impl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "VideoPlayerTestSupport.h"
#include "middleware/sound/SoundEngine.h"

namespace application {
namespace {

using video_test::kDemoFrameTime;

class VideoPlayerTest : public video_test::VideoFixture {
protected:
    // A player of the demo movie whose captions' load has ended (no file:
    // it plays without captions), started by its first update.
    VideoPlayerPtr StartPlayer()
    {
        // Null when a good player is still current, so callers assert the result before they use
        // it.
        VideoPlayerPtr player = VideoPlayerFactory::GetInstance().CreatePlayer();
        // Must come before the Update: with the load still queued, the player would be held at the
        // start and not be ready.
        RunIoJobs();
        if (player) player->Update(m_Y, m_U, m_V);
        return player;
    }
};

TEST_F(VideoPlayerTest, VideosSwitchedOffMakeAPlayerThatIsNotGoodAndNeverCurrent)
{
    // Needs no undoing here, because the fixture's SetUp allows videos again for the next test.
    Renderer::GetInstance().SetVideosAllowed(false);
    VideoPlayerPtr player = StartPlayer();
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->IsGood());
    EXPECT_TRUE(player->IsEnd());
    EXPECT_TRUE(player->IsReady());
    EXPECT_FALSE(VideoPlayerFactory::GetInstance().IsCurrentPlayerGood());
    EXPECT_FALSE(VideoPlayerFactory::GetInstance().GetCurrentPlayer());
    EXPECT_FALSE(m_Y) << "a player that is not good fills no texture";
}

TEST_F(VideoPlayerTest, MissingOrUnreachableMovieIsNotGood)
{
    // A copy of the movie beside the data folder: the opener keeps the
    // names inside it.
    std::filesystem::copy_file(video_test::DemoMoviePath(), m_Folder.parent_path() / (m_Folder.filename().string() + ".wmv"));
    // From the current folder, "video/" + "../../X" + ".wmv" climbs out of video and then out of
    // m_Folder, so it names exactly the copy made above. The refusal is therefore about the place,
    // not about an absent file.
    const std::string outside = "../../" + m_Folder.filename().string();
    for (const std::string& name : {std::string("absent"), outside}) {
        VideoPlayerFactory::GetInstance().SetName(name);
        VideoPlayerPtr player = StartPlayer();
        ASSERT_TRUE(player) << name;
        EXPECT_FALSE(player->IsGood()) << name;
        EXPECT_TRUE(player->IsEnd()) << name;
    }
    // The copy lies outside m_Folder, so the fixture's removal of that folder would leave it
    // behind.
    std::filesystem::remove(m_Folder.parent_path() / (m_Folder.filename().string() + ".wmv"));
}

TEST_F(VideoPlayerTest, OneGoodPlayerAtATimeUntilItDies)
{
    VideoPlayerFactory& factory = VideoPlayerFactory::GetInstance();
    VideoPlayerPtr first = StartPlayer();
    ASSERT_TRUE(first && first->IsGood());
    EXPECT_EQ(factory.GetCurrentPlayer().Get(), first.Get());
    EXPECT_FALSE(factory.CreatePlayer()) << "a second movie while one is current";
    // Drops the only owning reference. The factory's pointer turns null with it, and that is what
    // lets the next creation succeed.
    first.Reset();
    EXPECT_FALSE(factory.GetCurrentPlayer()) << "the factory only observes its player";
    VideoPlayerPtr second = StartPlayer();
    ASSERT_TRUE(second && second->IsGood());
    int width = 0;
    int height = 0;
    second->GetFrameSize(width, height);
    EXPECT_EQ(width, video_test::kDemoWidth);
    EXPECT_EQ(height, video_test::kDemoHeight);
}

TEST_F(VideoPlayerTest, BgmVolumeGivesTheVolumeInHundredthsOfADecibel)
{
    struct Case {
        std::uint32_t m_Bgm;
        float m_Factor;
        int m_Volume;
    };
    // The factor grows evenly with the setting, and the volume is 2000 * log10(factor): 0.286667
    // gives -1085 and 0.573333 gives -483. Zero has no logarithm, so it is pinned to -10000.
    const Case cases[] = {{0, 0.0f, -10000}, {10, 0.286667f, -1085}, {20, 0.573333f, -483}};
    for (const Case& c : cases) {
        OwnerSetting::GetInstance().SetBGMVolume(c.m_Bgm);
        // The setting is read at creation, so it is set first. The player dies at the end of each
        // pass; otherwise the next CreatePlayer would return null.
        VideoPlayerPtr player = VideoPlayerFactory::GetInstance().CreatePlayer();
        ASSERT_TRUE(player && player->IsGood()) << c.m_Bgm;
        EXPECT_NEAR(player->GetVolume(), c.m_Factor, 1e-6f) << c.m_Bgm;
        EXPECT_EQ(AsImpl(player).GetVolumeHundredths(), c.m_Volume) << c.m_Bgm;
    }
    VideoPlayerPtr player = VideoPlayerFactory::GetInstance().CreatePlayer();
    // Factors above 1 are clamped, and full volume is 0 hundredths of a decibel.
    player->SetVolume(3.0f);
    EXPECT_EQ(player->GetVolume(), 1.0f);
    EXPECT_EQ(AsImpl(player).GetVolumeHundredths(), 0);
}

TEST_F(VideoPlayerTest, CaptionsAreRequestedInTheOwnersLanguage)
{
    // No caption file exists and no job is run: the path is already fixed when the player is
    // created, so the request can be checked without a load.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "video/demo_ja.lua"}, {1, "video/demo_en.lua"}, {3, "video/demo_zhTW.lua"}, {8, "video/demo_ko.lua"}};
    for (const auto& [language, path] : cases) {
        OwnerSetting::GetInstance().SetLanguage(language);
        VideoPlayerPtr player = VideoPlayerFactory::GetInstance().CreatePlayer();
        ASSERT_TRUE(player && AsImpl(player).GetCaptions());
        EXPECT_EQ(AsImpl(player).GetCaptions()->GetPath(), path);
        EXPECT_EQ(AsImpl(player).GetCaptions()->GetName(), "demo");
    }
}

TEST_F(VideoPlayerTest, MovieWaitsPausedWhileItsCaptionsLoad)
{
    // Written before the player exists, so that the queued load finds a file and the captions end
    // up installed, not merely finished.
    WriteFile("video/demo_en.lua", "Scene = 'DEMO'\nCaption = {}\n");
    VideoPlayerPtr player = VideoPlayerFactory::GetInstance().CreatePlayer();
    ASSERT_TRUE(player && player->IsGood());
    player->Update(m_Y, m_U, m_V);
    // This second passes during the hold and must not count. After the release, half a second more
    // has to give position 0.5, not 1.5.
    m_Clock.Advance(1.0);
    player->Update(m_Y, m_U, m_V);
    EXPECT_FALSE(player->IsReady());
    EXPECT_EQ(AsImpl(player).GetPosition(), 0.0) << "held at the start while the file loads";
    RunIoJobs();
    player->Update(m_Y, m_U, m_V);
    EXPECT_TRUE(player->IsReady());
    EXPECT_TRUE(AsImpl(player).GetCaptions()->IsInstalled());
    m_Clock.Advance(0.5);
    EXPECT_DOUBLE_EQ(AsImpl(player).GetPosition(), 0.5);
}

TEST_F(VideoPlayerTest, PlanesFollowTheClockAtTheFrameSizes)
{
    VideoPlayerPtr player = StartPlayer();
    ASSERT_TRUE(player && player->IsReady());
    ASSERT_TRUE(m_Y && m_U && m_V);
    EXPECT_EQ(m_Y->GetWidth(), 640);
    EXPECT_EQ(m_Y->GetHeight(), 360);
    EXPECT_EQ(m_Y->GetSamplerWord(), VideoPlayer_Impl::kLumaSamplerWord);
    for (const halde::platform::TexturePtr* plane : {&m_U, &m_V}) {
        EXPECT_EQ((*plane)->GetWidth(), 320);
        EXPECT_EQ((*plane)->GetHeight(), 180);
        EXPECT_EQ((*plane)->GetFormat(), halde::kColourFormatL8);
        EXPECT_EQ((*plane)->GetSamplerWord(), VideoPlayer_Impl::kChromaSamplerWord);
    }
    // Kept to compare addresses later: an Update that made a new texture for every frame would
    // change it.
    halde::platform::TextureBase* const y = m_Y.Get();
    for (const int frame : {1, 2, 25, 26, 100}) {
        // The clock stood at 1000 when the player started, so frame 25 is asked for at 1001.001,
        // one millisecond into its 40. The margin keeps rounding from landing on the frame before.
        m_Clock.Set(1000.0 + frame * kDemoFrameTime + 0.001);
        EXPECT_TRUE(UpdateUntilFrame(*player, frame)) << frame;
    }
    EXPECT_EQ(m_Y.Get(), y) << "textures of the right size are kept";
    // The red bar (the sixth of eight, moved left 4 pixels a frame) in the
    // planes of frame 100: V well above the middle, U below it.
    const int x = (5 * 80 + 40 - 100 * 4 + 640) % 640;
    // For frame 100, x is (440 - 400 + 640) % 640 = 40, which is column 20 in the half-size
    // planes. Row 50 there is picture row 100, well inside the bars. ReadTexture packs the rows,
    // so 320 is the right stride whatever the texture's pitch.
    const std::vector<std::uint8_t> u = ReadTexture(*m_U);
    const std::vector<std::uint8_t> v = ReadTexture(*m_V);
    EXPECT_GT(v[static_cast<std::size_t>(50 * 320 + x / 2)], 200);
    EXPECT_LT(u[static_cast<std::size_t>(50 * 320 + x / 2)], 110);
}

TEST_F(VideoPlayerTest, EndIsLatched)
{
    VideoPlayerPtr player = StartPlayer();
    ASSERT_TRUE(player && player->IsGood());
    EXPECT_FALSE(player->IsEnd());
    // One second past the end of the six second movie.
    m_Clock.Advance(7.0);
    // Polled without an Update, so the end has to show through IsEnd alone. The two reads after it
    // make sure that asking does not clear the answer.
    ASSERT_TRUE(video_test::WaitUntil([&] { return player->IsEnd(); }));
    EXPECT_TRUE(player->IsEnd()) << "still true at the next poll";
    EXPECT_TRUE(player->IsEnd());
}

TEST_F(VideoPlayerTest, PictureIsBlackBeforeTheFirstFrame)
{
    // The movie's header without its data: it opens, and no frame comes.
    std::vector<std::uint8_t> movie = video_test::ReadFileBytes(video_test::DemoMoviePath());
    std::uint64_t headerSize = 0;
    // An ASF file, which a .wmv is, begins with a 16 byte identifier and then the header's size as
    // 64 bits, lowest byte first: bytes 34 12 followed by zeros give 0x1234.
    for (int i = 0; i < 8; ++i) headerSize |= static_cast<std::uint64_t>(movie[16 + static_cast<std::size_t>(i)]) << (8 * i);
    // Makes sure the resize cuts the file; on a shorter one it would pad with zeros instead.
    ASSERT_LT(headerSize + 50, movie.size());
    movie.resize(headerSize + 50);
    WriteFile("video/empty.wmv", std::string(movie.begin(), movie.end()));
    VideoPlayerFactory::GetInstance().SetName("empty");
    VideoPlayerPtr player = StartPlayer();
    ASSERT_TRUE(player && player->IsGood());
    // Twelve frames are due by now, so the black picture is not just the clock standing at the
    // start.
    m_Clock.Advance(0.5);
    player->Update(m_Y, m_U, m_V);
    const std::vector<std::uint8_t> y = ReadTexture(*m_Y);
    const std::vector<std::uint8_t> u = ReadTexture(*m_U);
    const std::vector<std::uint8_t> v = ReadTexture(*m_V);
    // all_of is true for an empty vector, so a failed read of the luma plane would otherwise pass
    // as black.
    ASSERT_EQ(y.size(), 640u * 360u);
    EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](std::uint8_t b) { return b == 0; }));
    // 0x80 is the middle of the chroma range, meaning no colour; zeros here would show as green.
    EXPECT_TRUE(std::all_of(u.begin(), u.end(), [](std::uint8_t b) { return b == 0x80; }));
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 0x80; }));
}

// The movie's sound through the sound engine's mix.
class VideoPlayerSoundTest : public VideoPlayerTest {
protected:
    static constexpr int kRate = 48000;

    void SetUp() override
    {
        VideoPlayerTest::SetUp();
        middleware::sound::InitSettings settings;
        settings.m_SampleRate = kRate;
        // The tests pull the sound themselves with MixOutput, so what they measure does not depend
        // on an audio device or on real time.
        settings.m_OutputMode = middleware::sound::OutputMode::kManual;
        ASSERT_TRUE(middleware::sound::SoundEngine::Initialize(settings));
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the engine was started on top of the video fixture and ends
        // before it.
        middleware::sound::SoundEngine::Terminate();
        VideoPlayerTest::TearDown();
    }

    // Plays the first second and mixes half a second of what is queued.
    double PlayAndMeasure(VideoPlayer& player)
    {
        middleware::sound::SoundEngine::RenderAudio();
        m_Clock.Advance(1.0);
        // One second at 25 frames a second. EXPECT and not ASSERT, as ASSERT can only be used in
        // functions that return void.
        EXPECT_TRUE(UpdateUntilFrame(player, 25));
        // Room for 48000 samples, which are 24000 stereo frames or half a second. The result is
        // the root mean square over both channels.
        std::vector<float> frames(static_cast<std::size_t>(kRate));
        EXPECT_TRUE(middleware::sound::SoundEngine::MixOutput(frames.data(), frames.size() / 2));
        double sum = 0.0;
        for (const float sample : frames) sum += static_cast<double>(sample) * sample;
        return std::sqrt(sum / static_cast<double>(frames.size()));
    }
};

TEST_F(VideoPlayerSoundTest, MuteBeforeTheStartSilencesTheMovie)
{
    VideoPlayerPtr player = VideoPlayerFactory::GetInstance().CreatePlayer();
    ASSERT_TRUE(player && player->IsGood());
    // Comes before the first Update, so the sound starts at this volume. StartPlayer would have
    // started it at the owner's setting.
    player->SetVolume(0.0f);
    RunIoJobs();
    player->Update(m_Y, m_U, m_V);
    EXPECT_EQ(PlayAndMeasure(*player), 0.0);
}

TEST_F(VideoPlayerSoundTest, MuteAfterTheStartLeavesTheSoundAsItIs)
{
    VideoPlayerPtr player = StartPlayer();
    ASSERT_TRUE(player && player->IsReady());
    // The player reports the new volume, but the sound keeps the one it started with. A sine of
    // peak 0.25 has an RMS of 0.177, and times 0.2867 that is about 0.051.
    player->SetVolume(0.0f);
    EXPECT_EQ(player->GetVolume(), 0.0f);
    // The sweep at a quarter of full scale, at the volume of BGM 10.
    EXPECT_NEAR(PlayAndMeasure(*player), 0.25 / std::sqrt(2.0) * 0.2867, 0.02);
}

TEST_F(VideoPlayerSoundTest, PausedMovieIsSilentAndKeepsItsSound)
{
    VideoPlayerPtr player = StartPlayer();
    ASSERT_TRUE(player && player->IsReady());
    player->Pause();
    middleware::sound::SoundEngine::RenderAudio();
    // Filled with ones so that the zeros checked below must have been written by the mix.
    std::vector<float> frames(2 * 4800, 1.0f);
    ASSERT_TRUE(middleware::sound::SoundEngine::MixOutput(frames.data(), 4800));
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](float f) { return f == 0.0f; }));
    m_Clock.Advance(1.0);
    EXPECT_EQ(AsImpl(player).GetPosition(), 0.0);
    // The paused second is not counted, so PlayAndMeasure still reaches frame 25 after one more
    // second. Its bound of 0.03 lies below the 0.051 expected at BGM 10.
    player->Play();
    EXPECT_GT(PlayAndMeasure(*player), 0.03);
}

} // namespace
} // namespace application
