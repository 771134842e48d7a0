/*
 * Checks how a movie's caption script becomes timed lines of text and what happens when the
 * script, a text path or the file itself fails. Most tests write a Lua script through Install,
 * which loads and runs it, and then ask for the lines at chosen times. A script error and a path
 * without a text both end in a log message and a requested fatal exit, whereas a missing file
 * leaves the movie playing without captions.
 */
#include "app/video/MovieCaptions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VideoPlayerTestSupport.h"
#include "app/io/FileContentsRegistry.h"
#include "app/io/FileData.h"
#include "app/core/Renderer.h"
#include "app/script/LuaState.h"
#include "app/script/ScriptFatalExit.h"
#include "app/ui/Translator.h"
#include "app/ui/TranslatorBattleFacts.h"
#include "tarn_test/CapturingLog.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

// A caption file in the fixture's data folder, loaded as the factory loads
// it and installed.
class MovieCaptionsTest : public video_test::VideoFixture {
protected:
    // Goes through the steps in the order the captions need: the file must exist before the load
    // is asked for, the load stays pending until the IO jobs have run, PollLoad then takes up the
    // result, and the script runs last. Whether the script succeeded is left for the test to
    // check, since one test installs a broken script on purpose.
    MovieCaptions Install(const std::string& script)
    {
        WriteFile("video/demo_en.lua", script);
        MovieCaptions captions("demo", "video/demo_en.lua",
                               FileContentsRegistry::GetInstance().Load<FileData>("video/demo_en.lua"));
        EXPECT_TRUE(captions.IsLoadPending());
        RunIoJobs();
        EXPECT_FALSE(captions.IsLoadPending());
        captions.PollLoad();
        EXPECT_TRUE(captions.IsLoaded());
        captions.Install();
        return captions;
    }

    static std::vector<std::string> PathsAt(const MovieCaptions& captions, double t)
    {
        std::vector<std::string> paths;
        for (const MovieCaptions::Line& line : captions.CollectLines(t)) paths.push_back(line.m_TextPath);
        return paths;
    }
};

TEST_F(MovieCaptionsTest, CaptionsShowWithinTheirSpanBothEndsIncludedAndNeverAtZero)
{
    // The third caption gives its times as texts and its ID as a number. Both must work: '2.5'
    // counts as 2.5, and 7 becomes the path's last part "7".
    const MovieCaptions captions = Install("Scene = 'OPENING'\n"
                                           "Caption = {\n"
                                           "  { StartTime = 1.5, EndTime = 3, ID = 'A' },\n"
                                           "  { StartTime = 0, EndTime = 2, ID = 'B' },\n"
                                           "  { StartTime = '2.5', EndTime = '4', ID = 7 },\n"
                                           "}\n");
    ASSERT_TRUE(captions.IsInstalled());
    const std::string prefix = "Translator.trans_table.MOVIE.Contents.OPENING.Contents.";
    EXPECT_EQ(captions.GetPathPrefix(), prefix);
    const std::string a = prefix + "A";
    const std::string b = prefix + "B";
    const std::string seven = prefix + "7";
    struct Case {
        double m_Time;
        std::vector<std::string> m_Paths;
    };
    // Lines come in the order of the script's table, not of their start times, so A stands before
    // B at 1.5 although B began earlier. At 2.0 B is still there because its end counts, and at
    // 2.5 it has gone while the third caption begins. At 0.0 nothing shows, even though B starts
    // at 0.
    const Case cases[] = {
        {0.0, {}},     {0.01, {b}},       {1.5, {a, b}},     {2.0, {a, b}},
        {2.5, {a, seven}}, {3.0, {a, seven}}, {3.01, {seven}}, {4.01, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(PathsAt(captions, c.m_Time), c.m_Paths) << c.m_Time;
}

TEST_F(MovieCaptionsTest, FieldsAreReadAsNumbersTextsOrZero)
{
    const MovieCaptions captions = Install("Scene = 12\n"
                                           "Caption = {\n"
                                           "  { StartTime = 1, EndTime = 2, Size = '24', PosX = 100.9, PosY = -20,\n"
                                           "    Red = 300, Green = -1, Blue = 'x', ID = 'LINE' },\n"
                                           "  { StartTime = 1, EndTime = 2, Size = {}, PosX = 1e300, ID = true },\n"
                                           "}\n");
    // Time 1.0 is the start of both captions, so both lines are collected.
    const std::vector<MovieCaptions::Line> lines = captions.CollectLines(1.0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].m_TextPath, "Translator.trans_table.MOVIE.Contents.12.Contents.LINE");
    EXPECT_EQ(lines[0].m_Size, 24);
    // The fraction is dropped rather than rounded: 100.9 gives 100.
    EXPECT_EQ(lines[0].m_X, 100);
    EXPECT_EQ(lines[0].m_Y, -20);
    // Each colour part keeps its low eight bits: 300 - 256 = 44 = 0x2C for red and -1 gives 0xFF
    // for green. With an opaque 0xFF in front and blue last, this makes 0xFF2CFF00.
    EXPECT_EQ(lines[0].m_Colour, 0xFF2CFF00u) << "red 300 is 44, green -1 is 255, a text blue is 0";
    // An ID that is neither a text nor a number adds nothing, so the path ends at the dot.
    EXPECT_EQ(lines[1].m_TextPath, "Translator.trans_table.MOVIE.Contents.12.Contents.");
    EXPECT_EQ(lines[1].m_Size, 0);
    // 1e300 does not fit an integer and is read as 0, as the table given for the size is.
    EXPECT_EQ(lines[1].m_X, 0);
    EXPECT_EQ(lines[1].m_Colour, 0xFF000000u);
}

TEST_F(MovieCaptionsTest, ScriptRunsAsItsFileAndItsErrorIsFatal)
{
    tarn_test::CapturingLog log;
    const MovieCaptions captions = Install("Scene = 'S'\nCaption = {}\nerror('broken captions')\n");
    EXPECT_FALSE(captions.IsInstalled());
    EXPECT_TRUE(log.Contains("video/demo_en.lua:3: broken captions")) << log.GetText();
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
}

// Facts of no match, for a translator that is asked for texts only.
class NoMatchFacts final : public TranslatorBattleFacts {
public:
    std::uint32_t GetPlayingSideWinCount() override { return 0; }
    std::int32_t GetWinnerCharacter() override { return -1; }
    std::int32_t GetLoserCharacter() override { return -1; }
};

// A caption whose text path the translation script cannot turn into a text
// is reported, and the program stops in order.
TEST_F(MovieCaptionsTest, AnUnresolvableCaptionPathIsReportedAndFatal)
{
    tarn_test::CapturingLog log;
    MovieCaptions captions = Install("Scene = 'S'\nCaption = { { StartTime = 1, EndTime = 2, ID = 'A' } }\n");
    ASSERT_TRUE(captions.IsInstalled());
    tarn_test::FakeRendererEnvironment environment;
    Renderer noDevice(environment);
    NoMatchFacts facts;
    halde::HdRefCountablePtr<LuaState> main = LuaState::Create();
    Translator& translator = Translator::GetInstance();
    translator.Install(*main, noDevice, facts);
    // Answers nil for whatever path it is given, so the lookup fails although the translator
    // itself is ready.
    const std::string script = "function TranslatedStringFromPath(path) return nil end";
    translator.InstallScript(script.data(), script.size());
    ASSERT_TRUE(translator.IsReady());

    // 1.5 lies within the caption's span from 1 to 2. Outside it no line would be collected and
    // the path would not be looked up.
    captions.Draw(1.5);
    EXPECT_TRUE(log.Contains("Translator::TranslatedTextFromPath [translator.lua] description error.")) << log.GetText();
    EXPECT_TRUE(ScriptFatalExit::IsRequested());
    // The translator is a singleton and outlives this test, while the Lua state, the renderer and
    // the facts it was installed with are locals. It has to let go of its state before they end.
    translator.ReleaseLuaState();
}

TEST_F(MovieCaptionsTest, MissingFileIsNeverLoadedAndTheMoviePlaysOn)
{
    // No caption file has been written to the fixture's folder, so the player's own load finds
    // nothing.
    VideoPlayerPtr player = VideoPlayerFactory::GetInstance().CreatePlayer();
    ASSERT_TRUE(player && player->IsGood());
    player->Update(m_Y, m_U, m_V);
    EXPECT_FALSE(player->IsReady()) << "held while the file is looked for";
    // The failed search ends only when the IO jobs run, and the next Update then lets the movie
    // become ready.
    RunIoJobs();
    player->Update(m_Y, m_U, m_V);
    EXPECT_TRUE(player->IsReady());
    const MovieCaptions* captions = AsImpl(player).GetCaptions();
    EXPECT_FALSE(captions->IsLoaded());
    EXPECT_FALSE(captions->IsInstalled());
    // The movie must really play and not just report that it is ready: one second on the clock
    // takes it to frame 25.
    m_Clock.Advance(1.0);
    EXPECT_TRUE(UpdateUntilFrame(*player, 25));
}

} // namespace
} // namespace application
