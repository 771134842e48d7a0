/*
 * Feeds a table of path strings to IsConfinedRelativePath and checks each verdict, with the path
 * printed on a mismatch.
 */
#include "middleware/sound/SoundPath.h"

#include <string>

#include <gtest/gtest.h>

namespace middleware::sound {
namespace {

TEST(SoundPathTest, OnlyPathsThatStayInTheFolderAreConfined)
{
    struct Case {
        std::string m_Path;
        bool m_FlgConfined;
    };
    // Dots are refused as whole components, so "..hidden" passes and "voice/.." does not. The
    // string with a NUL byte needs its explicit length of 5, or it would end at "bgm" and pass.
    // 255 bytes is the longest path accepted.
    const Case cases[] = {
        {"bgm", true},
        {"voice/chara_01.bank", true},
        {"stage_01/ambience.ogg", true},
        {"BG-\xe3\x82\xb9\xe3\x83\x86\xe3\x83\xbc\xe3\x82\xb8", true},
        {"..hidden", true},
        {"", false},
        {"/etc/passwd", false},
        {"../secret", false},
        {"voice/../../secret", false},
        {"voice/..", false},
        {"./bgm", false},
        {"voice//bgm", false},
        {"voice/", false},
        {"voice\\bgm", false},
        {std::string("bgm\0x", 5), false},
        {"bgm\n", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsConfinedRelativePath(c.m_Path), c.m_FlgConfined) << "\"" << c.m_Path << "\"";
    }
}

} // namespace
} // namespace middleware::sound
