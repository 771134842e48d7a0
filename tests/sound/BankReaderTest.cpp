/*
 * Checks how the text of a sound bank becomes a SoundBank and how its faults are reported. The
 * first three tests hand strings to ParseBankText together with a fake media loader, so they need
 * no files; the last one runs ReadBankFile on a temporary folder with generated clips. Two rules
 * run through the failing cases: the error says where the fault lies, and the caller's bank stays
 * as it was.
 */
#include "middleware/sound/BankReader.h"

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SoundTestFiles.h"

namespace middleware::sound {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kHeader = "tarn-sound-bank 1\n";

// Serves every media path with one short mono clip and records the paths.
class FakeMediaLoader {
public:
    // The returned function keeps a pointer to this object, so the loader has to outlive it.
    BankMediaLoader Get()
    {
        return [this](const std::string& path, std::shared_ptr<const SoundMedia>& media, std::string& error) {
            // Recorded before the failure check, so a path that fails is listed as well, and a
            // path asked for twice would appear twice.
            m_Paths.push_back(path);
            // Any path containing "missing" fails; the parser is expected to append this text to
            // its own message about the media.
            if (path.find("missing") != std::string::npos) {
                error = "file not found";
                return false;
            }
            // A new clip for each call, so two sounds with equal media pointers prove that the
            // parser shared the clip and not that the loader returned the same one. With one
            // channel, the two samples are two frames.
            auto clip = std::make_shared<SoundMedia>();
            clip->m_SampleRate = 8000;
            clip->m_Channels = 1;
            clip->m_Samples = {0.25f, 0.5f};
            media = clip;
            return true;
        };
    }

    std::vector<std::string> m_Paths;
};

// One bank with each keyword, mixed with the layout the parser must put up with: a comment, an
// empty line, a CRLF ending, tabs and runs of spaces between words, and an event name holding
// UTF-8 bytes.
TEST(BankReaderTest, ParsesEveryKindOfLine)
{
    const std::string text = std::string(kHeader) +
                             "# a comment\n"
                             "\n"
                             "parameter volume_parameter_bgm 4.3 0:0 4.3:1 8.6:1.5\r\n"
                             "sound calm music/calm.ogg loop gain 0.5 parameter volume_parameter_bgm\n"
                             "sound\tdriving  music/driving.wav   loop\n"
                             "sound calm_again music/calm.ogg\n"
                             "switch music switch music calm follow\n"
                             "case music calm calm\n"
                             "case music driving driving\n"
                             "switch mood state battle calm\n"
                             "case mood calm calm_again\n"
                             "event bgm_start stop music global\n"
                             "event bgm_start play music\n"
                             "event bgm_stop stop music\n"
                             "event quiet setvolume music 0.25\n"
                             "event BG-\xe3\x82\xb9\xe3\x83\x86 setstate battle round_end\n"
                             "event fast setswitch music driving\n"
                             "startup bgm_start\n";
    FakeMediaLoader loader;
    SoundBank bank;
    std::string error;
    ASSERT_TRUE(ParseBankText(text, "sound/bgm.bank", loader.Get(), bank, error)) << error;

    // Each media file is decoded once.
    EXPECT_THAT(loader.m_Paths, ElementsAre("music/calm.ogg", "music/driving.wav"));
    ASSERT_EQ(bank.m_Parameters.size(), 1u);
    EXPECT_EQ(bank.m_Parameters[0].m_DefaultValue, 4.3f);
    EXPECT_EQ(bank.m_Parameters[0].m_Curve.size(), 3u);
    ASSERT_EQ(bank.m_Sounds.size(), 3u);
    EXPECT_TRUE(bank.m_Sounds[0].m_FlgLoop);
    EXPECT_EQ(bank.m_Sounds[0].m_Gain, 0.5f);
    // References are kept as indices: 0 is the first parameter line. A sound without the option
    // gets kNoParameter, so that 0 stays a valid index.
    EXPECT_EQ(bank.m_Sounds[0].m_Parameter, 0u);
    EXPECT_EQ(bank.m_Sounds[1].m_Parameter, kNoParameter);
    EXPECT_FALSE(bank.m_Sounds[2].m_FlgLoop);
    // The first and third sound name the same file with different options: the clip is shared,
    // while loop and gain belong to the sound.
    EXPECT_EQ(bank.m_Sounds[2].m_Media, bank.m_Sounds[0].m_Media);

    ASSERT_EQ(bank.m_Switches.size(), 2u);
    // The word after the name picks the source, "switch" or "state", and the next one is the
    // group. So "switch music switch music calm follow" is a switch named music, driven by the
    // switch group music, with calm as its default.
    EXPECT_FALSE(bank.m_Switches[0].m_FlgByState);
    EXPECT_TRUE(bank.m_Switches[0].m_FlgFollow);
    // Cases map a state to an index in m_Sounds; driving is the second sound line, hence 1.
    EXPECT_EQ(bank.m_Switches[0].m_Cases.at("driving"), 1u);
    EXPECT_TRUE(bank.m_Switches[1].m_FlgByState);
    EXPECT_EQ(bank.m_Switches[1].m_Group, "battle");

    // Six event lines give five events, because the two bgm_start lines are gathered into one.
    ASSERT_EQ(bank.m_Events.size(), 5u);
    const BankEvent& start = bank.m_Events[bank.m_EventIndex.at("bgm_start")];
    // Actions keep the order of their lines, so the stop comes before the play.
    ASSERT_EQ(start.m_Actions.size(), 2u);
    EXPECT_EQ(start.m_Actions[0].m_Kind, BankAction::Kind::kStop);
    EXPECT_TRUE(start.m_Actions[0].m_FlgGlobal);
    EXPECT_EQ(start.m_Actions[1].m_Kind, BankAction::Kind::kPlay);
    // A target holds a kind and an index, as sounds and switches are numbered separately: index 0
    // is the switch music here, but would be calm among the sounds.
    EXPECT_EQ(start.m_Actions[1].m_Target, (BankTarget{BankTarget::Kind::kSwitch, 0}));
    EXPECT_FALSE(bank.m_Events[bank.m_EventIndex.at("bgm_stop")].m_Actions[0].m_FlgGlobal);
    EXPECT_EQ(bank.m_Events[bank.m_EventIndex.at("quiet")].m_Actions[0].m_Gain, 0.25f);
    // The name is looked up by its raw UTF-8 bytes.
    const BankAction& state = bank.m_Events[bank.m_EventIndex.at("BG-\xe3\x82\xb9\xe3\x83\x86")].m_Actions[0];
    EXPECT_EQ(state.m_Kind, BankAction::Kind::kSetState);
    EXPECT_EQ(state.m_State, "round_end");
    EXPECT_EQ(bank.m_Events[bank.m_EventIndex.at("fast")].m_Actions[0].m_Kind, BankAction::Kind::kSetSwitch);
    EXPECT_EQ(bank.m_StartupEvent, "bgm_start");
}

// Each case is a bank with one fault. The table fixes the line blamed and a part of the message,
// so rewording an error in the parser means changing it here too.
TEST(BankReaderTest, FaultsNameTheFileAndLineAndLoadNothing)
{
    struct Case {
        std::string m_Body; // after the header line
        int m_Line;
        const char* m_Error;
    };
    const std::string sound = "sound s a.wav\n";
    const Case cases[] = {
        {"bogus line\n", 2, "unknown keyword \"bogus\""},
        {"sound s\n", 2, "usage: sound"},
        {"sound s a.mp3\n", 2, "must end in .wav or .ogg"},
        {"sound s ../a.wav\n", 2, "must stay inside the sound folder"},
        {"sound s /etc/a.wav\n", 2, "must stay inside the sound folder"},
        {"sound s missing.wav\n", 2, "media \"missing.wav\": file not found"},
        {sound + "sound s b.wav\n", 3, "name \"s\" defined twice"},
        {"sound s a.wav loop loop\n", 2, "unexpected or repeated option \"loop\""},
        {"sound s a.wav gain\n", 2, "unexpected or repeated option \"gain\""},
        {"sound s a.wav gain loud\n", 2, "gain \"loud\" is not a number"},
        {"sound s a.wav gain 1e40\n", 2, "is not a number"},
        {"sound s a.wav gain nan\n", 2, "is not a number"},
        {"sound s a.wav gain -1\n", 2, "gain \"-1\" outside 0 to 16"},
        {"sound s a.wav gain 17\n", 2, "outside 0 to 16"},
        {"sound s a.wav gain 1.0x\n", 2, "is not a number"},
        {"sound s a.wav parameter p\n", 2, "no parameter named \"p\""},
        {"parameter p 1\n", 2, "usage: parameter"},
        {"parameter p 1 0-1\n", 2, "is not <value>:<gain>"},
        {"parameter p 1 0:1 0:2\n", 2, "curve values must rise"},
        {"parameter p 1 0:1\nparameter p 1 0:1\n", 3, "parameter \"p\" defined twice"},
        {"switch m switch music calm\n", 2, "switch \"m\" has no case for its default state \"calm\""},
        {"switch m sometimes music calm\n", 2, "neither \"switch\" nor \"state\""},
        {"switch m switch music calm always\n", 2, "unexpected option \"always\""},
        {sound + "case m calm s\n", 3, "no sound or switch named \"m\""},
        {sound + "case s calm s\n", 3, "\"s\" is not a switch"},
        {sound + "switch m switch g calm\ncase m calm m\n", 4, "\"m\" is not a sound"},
        {sound + "switch m switch g calm\ncase m calm s\ncase m calm s\n", 5, "state \"calm\" has a case already"},
        {"event e play s\n", 2, "no sound or switch named \"s\""},
        {sound + "event e jump s\n", 3, "unknown action or wrong arguments: \"jump\""},
        {sound + "event e stop s everywhere\n", 3, "unknown action or wrong arguments"},
        {sound + "event e play s now\n", 3, "unknown action or wrong arguments"},
        {sound + "event e setvolume s 20\n", 3, "outside 0 to 16"},
        {"event e play\n", 2, "usage: event"},
        {"event e setstate g\n", 2, "unknown action or wrong arguments"},
        {"startup e\n", 2, "no event named \"e\""},
        {sound + "event e play s\nstartup e\nstartup e\n", 5, "named twice"},
        {"sound " + std::string(129, 'n') + " a.wav\n", 2, "longer than 128 bytes"},
        {"sound s a.wav\x01\n", 2, "control character"},
        {"\n\nsound s\n", 4, "usage: sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Body);
        FakeMediaLoader loader;
        SoundBank bank;
        // A marker set beforehand: a parser that cleared or partly filled the caller's bank before
        // failing would lose it.
        bank.m_StartupEvent = "untouched";
        std::string error;
        EXPECT_FALSE(ParseBankText(kHeader + c.m_Body, "sound/test.bank", loader.Get(), bank, error));
        // The colons on both sides make the line number match in full, so an expected 2 is not
        // satisfied by 12.
        EXPECT_THAT(error, HasSubstr("sound/test.bank:" + std::to_string(c.m_Line) + ": "));
        EXPECT_THAT(error, HasSubstr(c.m_Error));
        EXPECT_EQ(bank.m_StartupEvent, "untouched");
        EXPECT_TRUE(bank.m_Sounds.empty());
    }
}

TEST(BankReaderTest, TheFirstLineMustBeTheHeader)
{
    for (const std::string text : {"", "\n", "# comment\ntarn-sound-bank 1\n", "tarn-sound-bank 2\n", "tarn-sound-bank 1 x\n",
                                   "sound s a.wav\n"}) {
        FakeMediaLoader loader;
        SoundBank bank;
        std::string error;
        EXPECT_FALSE(ParseBankText(text, "sound/x.bank", loader.Get(), bank, error)) << text;
        EXPECT_THAT(error, HasSubstr("sound/x.bank:1: the first line must be \"tarn-sound-bank 1\""));
    }
}

// Writes all files first and reads afterwards. The good bank comes first, to show that the folder
// and the clips work before the faulty banks are tried.
TEST(BankReaderTest, ReadsBankFilesAndTheirMediaFromTheBaseFolder)
{
    sound_test::TempSoundFolder folder;
    folder.Write("clips/beep.wav", sound_test::MakeWav(8000, 1, 16, {1000, -1000}));
    folder.Write("clips/hum.ogg", sound_test::MakeVorbis(8000, 1, std::vector<float>(800, 0.1f)));
    folder.Write("menu.bank", std::string(kHeader) + "sound beep clips/beep.wav\nsound hum clips/hum.ogg loop\n"
                                                     "event se_decide play beep\n");
    // Counted from the bank's own folder this path would reach an existing clip. It is refused all
    // the same, because a media path may not climb with "..".
    folder.Write("voice/chara.bank", std::string(kHeader) + "sound beep ../clips/beep.wav\n");
    folder.Write("holes.bank", std::string(kHeader) + "sound beep clips/none.wav\n");
    folder.Write("broken.bank", std::string(kHeader) + "sound hum clips/beep.ogg\n");
    // WAV data under an .ogg name: the file exists, so the load fails at decoding, and the error
    // shows that the extension chose the decoder.
    folder.Write("clips/beep.ogg", sound_test::MakeWav(8000, 1, 16, {1, 2}));
    folder.Write("huge.bank", std::string(kMaxBankFileBytes + 1, '#'));

    SoundBank bank;
    std::string error;
    // The name is given without its extension; "menu" reads menu.bank, and m_Name keeps the name
    // as asked for.
    ASSERT_EQ(ReadBankFile(folder.Path(), "menu", bank, error), kResultSuccess) << error;
    EXPECT_EQ(bank.m_Name, "menu");
    ASSERT_EQ(bank.m_Sounds.size(), 2u);
    // Frame counts tie each sound to its own file: 2 samples in the mono WAV, 800 in the Ogg clip.
    EXPECT_EQ(bank.m_Sounds[0].m_Media->GetFrameCount(), 2u);
    EXPECT_EQ(bank.m_Sounds[1].m_Media->GetFrameCount(), 800u);

    struct Case {
        const char* m_Name;
        Result m_Result;
        std::string m_Error;
    };
    const std::string base = folder.Path();
    // A missing bank file is the one case with kResultFileNotFound. A missing clip makes the bank
    // itself invalid, so "holes" gives kResultInvalidFile although its message also says that a
    // file was not found. The name "../menu" is refused as a name, with no file path in the
    // expected text.
    const Case cases[] = {
        {"absent", kResultFileNotFound, base + "absent.bank: file not found"},
        {"voice/chara", kResultInvalidFile, base + "voice/chara.bank:2: media path \"../clips/beep.wav\" must stay inside"},
        {"holes", kResultInvalidFile, base + "holes.bank:2: media \"clips/none.wav\": file not found"},
        {"broken", kResultInvalidFile, base + "broken.bank:2: media \"clips/beep.ogg\": not an Ogg Vorbis file"},
        {"huge", kResultInvalidFile, base + "huge.bank: larger than"},
        {"../menu", kResultInvalidFile, "the bank name must be a relative path inside the sound folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        SoundBank untouched;
        // The error string is shared by all cases, but their expected texts differ, so one left
        // over from the case before would not pass.
        EXPECT_EQ(ReadBankFile(folder.Path(), c.m_Name, untouched, error), c.m_Result);
        EXPECT_THAT(error, HasSubstr(c.m_Error));
        EXPECT_TRUE(untouched.m_Sounds.empty());
        // The name must stay empty as well, so it may not be filled in before the whole bank has
        // been read.
        EXPECT_TRUE(untouched.m_Name.empty());
    }
}

} // namespace
} // namespace middleware::sound
