/*
 * Tests a scrambler that XORs a buffer with a mask made from an eight-character key. The legacy
 * mask at index i is key[i % 8]; the current one is (key[i % 8] + i) % 255. Since XOR undoes
 * itself, Apply with the same form both scrambles and restores. Scramble writes the current form,
 * while Unscramble first detects the form, by one rule for named buffers and another for unnamed
 * ones, then applies it in place and returns it.
 */
#include "app/io/SaveScrambler.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace application {
namespace {

using Form = SaveScrambler::Form;

// Key characters by position: T=84 E=69 S=83 T=84 K=75 E=69 Y=89 1=49.
const SaveScrambler kTestScrambler("TESTKEY1");

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> Scrambled(const std::string& plain, Form form)
{
    std::vector<std::uint8_t> bytes = Bytes(plain);
    kTestScrambler.Apply(form, bytes);
    return bytes;
}

TEST(SaveScramblerTest, MasksOfBothForms)
{
    struct Case {
        std::uint32_t index;
        std::uint8_t current;
        std::uint8_t legacy;
    };
    const Case cases[] = {
        {0, 84, 84},     // byte 0 has the same mask in both forms
        {1, 70, 69},     // E + 1
        {7, 56, 49},     // '1' + 7
        {170, 253, 83},  // S + 170
        {171, 0, 84},    // T + 171 = 255, which modulo 255 is 0 (not 255 as modulo 256 would give)
        {172, 247, 75},  // K + 172
        {300, 120, 75},  // 300 mod 8 = 4: (K + 300) mod 255 = 375 - 255
        {65535, 49, 49}, // '1' + 65535 = 257 * 255 + 49
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kTestScrambler.GetMask(Form::kCurrent, c.index), c.current) << c.index;
        EXPECT_EQ(kTestScrambler.GetMask(Form::kLegacy, c.index), c.legacy) << c.index;
    }
}

TEST(SaveScramblerTest, TheProgramKeyIsEightPrintableCharacters)
{
    const std::string key = SaveScrambler::kProgramKey;
    // The loop below indexes key with i % 8, so a key of another length must stop the test here.
    ASSERT_EQ(key.size(), SaveScrambler::kKeyLength);
    for (char c : key) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c))) << key;
    const SaveScrambler& program = SaveScrambler::GetProgramScrambler();
    // Sixteen indexes run through the key twice. The sums reach at most 126 + 15 = 141, so the
    // wrap at 255 is not exercised here but in MasksOfBothForms.
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(program.GetMask(Form::kLegacy, i), static_cast<std::uint8_t>(key[i % 8]));
        EXPECT_EQ(program.GetMask(Form::kCurrent, i), (key[i % 8] + i) % 255);
    }
}

TEST(SaveScramblerTest, EachFormIsItsOwnInverse)
{
    std::vector<std::uint8_t> original(1000);
    // Steps of 7 run through all 256 byte values every 256 bytes, and 1000 bytes reach past the
    // indexes where the current mask wraps at 255.
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (Form form : {Form::kCurrent, Form::kLegacy}) {
        std::vector<std::uint8_t> bytes = original;
        kTestScrambler.Apply(form, bytes);
        EXPECT_NE(bytes, original);
        kTestScrambler.Apply(form, bytes);
        EXPECT_EQ(bytes, original);
    }
    std::vector<std::uint8_t> empty;
    kTestScrambler.Scramble(empty);
    // An empty buffer cannot carry the tag, so without a name it counts as legacy.
    EXPECT_EQ(kTestScrambler.Unscramble(empty, {}), Form::kLegacy);
    EXPECT_TRUE(empty.empty());
}

TEST(SaveScramblerTest, FormDetectionOfNamedAndUnnamedBuffers)
{
    struct Case {
        const char* what;
        std::string plain;
        Form writtenIn;
        bool named;
        Form detected;
    };
    // Byte 1 gives a wrong mask away. The r of a current CreateData is stored as 'r' ^ 70, and the
    // legacy mask 69 turns it into q, so no old name shows. Likewise the n of a tag written in the
    // legacy form comes out of the current mask as m.
    const Case cases[] = {
        // Named buffers: legacy only when an old first record name shows
        // through the legacy mask.
        {"legacy profile AMBI", "AMBIENCEVolume", Form::kLegacy, true, Form::kLegacy},
        {"legacy progress Crea", "CreateData", Form::kLegacy, true, Form::kLegacy},
        {"legacy bg", "bgm_volume", Form::kLegacy, true, Form::kLegacy},
        {"legacy two bytes bg", "bg", Form::kLegacy, true, Form::kLegacy},
        {"legacy other name", "Zebra", Form::kLegacy, true, Form::kCurrent},
        // Byte 0 has the same mask in both forms, byte 1 does not.
        {"current Crea", "CreateData", Form::kCurrent, true, Form::kCurrent},
        {"current AMBI", "AMBIENCEVolume", Form::kCurrent, true, Form::kCurrent},
        {"current one byte", "C", Form::kCurrent, true, Form::kCurrent},
        // Unnamed buffers: current only with the tag.
        {"current tagged", "enc2records", Form::kCurrent, false, Form::kCurrent},
        {"current tag alone", "enc2", Form::kCurrent, false, Form::kCurrent},
        {"legacy tagged", "enc2records", Form::kLegacy, false, Form::kLegacy},
        {"current untagged", "keyboard_p0_1", Form::kCurrent, false, Form::kLegacy},
        {"short", "enc", Form::kCurrent, false, Form::kLegacy},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = Scrambled(c.plain, c.writtenIn);
        const std::string name = c.named ? "\\profile.dat" : "";
        // Detection has to see the scrambled bytes, so it runs before Unscramble rewrites them.
        EXPECT_EQ(c.named ? kTestScrambler.DetectNamedForm(bytes) : kTestScrambler.DetectUnnamedForm(bytes),
                  c.detected)
            << c.what;
        EXPECT_EQ(kTestScrambler.Unscramble(bytes, name), c.detected) << c.what;
        // Where detection picks the other form, as for Zebra or an untagged current buffer, the
        // wrong mask is applied and the plain text does not come back, so only the choice is
        // checked.
        if (c.detected == c.writtenIn) {
            EXPECT_EQ(bytes, Bytes(c.plain)) << c.what;
        }
    }
}

TEST(SaveScramblerTest, SavingUsesTheCurrentForm)
{
    std::vector<std::uint8_t> bytes = Bytes("enc2");
    kTestScrambler.Scramble(bytes);
    EXPECT_EQ(bytes, Scrambled("enc2", Form::kCurrent));
    // 'e' ^ 84, 'n' ^ 70, 'c' ^ 85, '2' ^ 87
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x31, 0x28, 0x36, 0x65}));
}

} // namespace
} // namespace application
