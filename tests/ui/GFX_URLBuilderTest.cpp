/*
 * Checks how the process loader's URL builder turns the file names that movies ask for into names
 * chosen by language, team state or battle background. Build sets the values, asks for one URL
 * with the parent folder ui/ and resets the values, so cases do not influence each other. The
 * tests are tables of values, requested name and expected URL. A name that no rule claims gets the
 * kit's plain joining of folder and name.
 */
#include "app/ui/GFX_URLBuilder.h"

#include <string>

#include <gtest/gtest.h>

#include "app/ui/GFxLoader.h"

namespace application {
namespace {

using Location = middleware::uikit::UrlBuilder::LocationInfo;
using Team = GFX_URLBuilderValues::Team;
constexpr auto kImport = middleware::uikit::UrlBuilder::kUseImport;
constexpr auto kLoadImage = middleware::uikit::UrlBuilder::kUseLoadImage;

// Builds through the process loader's URL builder with the given values.
std::string Build(const GFX_URLBuilderValues& values, const std::string& name,
                  middleware::uikit::UrlBuilder::FileUse use = kImport)
{
    // The values are process-wide, so they are set right before the request and reset right after
    // it. A language left over from one case would change the folders in the next.
    GFX_URLBuilder::SetValues(values);
    const std::string url = GetGFxLoader().GetState<middleware::uikit::UrlBuilder>()->BuildUrl({use, name, "ui/"});
    GFX_URLBuilder::SetValues({});
    return url;
}

// Language 0 splits the two kinds of name: banners come from the ja folder, intrusions from the en
// folder. For 4 and 8 both kinds share one folder. The folder in the request is replaced, so
// "img/banner_a.gfx" and "banner_a.gfx" lead to the same file.
TEST(GFX_URLBuilderTest, BannerImportsTakeTheLanguageFolder)
{
    struct Case {
        std::uint32_t m_Language;
        const char* m_Name;
        const char* m_Url;
    };
    const Case cases[] = {
        {0, "img/banner_a.gfx", "ui/img_banner_ja/banner_a.gfx"},
        {0, "banner_a.gfx", "ui/img_banner_ja/banner_a.gfx"},
        {0, "img/intrusion_a.gfx", "ui/img_banner_en/intrusion_a.gfx"},
        {0, "intrusion_a.gfx", "ui/img_banner_en/intrusion_a.gfx"},
        {4, "img/banner_a.gfx", "ui/img_banner_fr/banner_a.gfx"},
        {4, "intrusion_a.gfx", "ui/img_banner_fr/intrusion_a.gfx"},
        {4, "banner_a.gfx", "ui/img_banner_fr/banner_a.gfx"},
        {4, "img/intrusion_a.gfx", "ui/img_banner_fr/intrusion_a.gfx"},
        {5, "banner_a.gfx", "ui/img_banner_it/banner_a.gfx"},
        {6, "banner_a.gfx", "ui/img_banner_de/banner_a.gfx"},
        {7, "intrusion_a.gfx", "ui/img_banner_es/intrusion_a.gfx"},
        {8, "img/banner_a.gfx", "ui/img_banner_en/banner_a.gfx"},
        {8, "img/intrusion_a.gfx", "ui/img_banner_en/intrusion_a.gfx"},
        {8, "banner_a.gfx", "ui/img_banner_en/banner_a.gfx"},
        {8, "intrusion_a.gfx", "ui/img_banner_en/intrusion_a.gfx"},
        // Only the first folder goes; the test is case-sensitive.
        {4, "a/b/banner.gfx", "ui/img_banner_fr/b/banner.gfx"},
        {4, "img/Banner.gfx", "ui/img/Banner.gfx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m_Language) + " " + c.m_Name);
        GFX_URLBuilderValues values;
        values.m_Language = c.m_Language;
        EXPECT_EQ(Build(values, c.m_Name), c.m_Url);
    }
}

// The suffix _m2 or _m3 asks for the second or third picture, and no suffix for the first. The
// chosen id is written in lowercase hexadecimal with at least two digits: 22 becomes 16 and 10
// becomes 0a.
TEST(GFX_URLBuilderTest, ResultAndContinueImagesNameTheirCharacter)
{
    // Side 0: ids 10, 11, 12 with one retired; side 1: 20, 21, 22 all
    // retired. Side 1 won.
    GFX_URLBuilderValues base;
    // The braces hold the member count, the retired count and the ids. Retired members are the
    // first entries, so with one retired, 10 is out and 11 and 12 remain.
    base.m_Teams[0] = Team{3, 1, {10, 11, 12}};
    base.m_Teams[1] = Team{3, 3, {20, 21, 22}};
    base.m_WinnerSide = 1;
    // Differs from base in the scene flag and the human's side alone, which moves the result
    // pictures from the winning side 1 to side 0. With one retired the order starts at entry 1,
    // giving 11, 12, 10, or 0b, 0c, 0a.
    GFX_URLBuilderValues survival = base;
    survival.m_FlgSurvivalResultScene = true;
    survival.m_HumanSide = 0;
    GFX_URLBuilderValues pair = base;
    // One of two has retired, so entry 1 is the first remaining member: id 31, written 1f.
    pair.m_Teams[1] = Team{2, 1, {30, 31, 0}};
    GFX_URLBuilderValues pairGone = pair;
    // Now both have retired and no member remains, so the id is written as ffffffff, a 32-bit
    // value with all bits set.
    pairGone.m_Teams[1].m_RetiredCount = 2;
    GFX_URLBuilderValues single = base;
    // One member, none retired; the table expects its id 40, written 28, for continue_image_m2.
    single.m_Teams[0] = Team{1, 0, {40, 0, 0}};

    struct Case {
        const GFX_URLBuilderValues* m_Values;
        const char* m_Name;
        const char* m_Url;
    };
    const Case cases[] = {
        // The winner's team, all retired: entries 2, 0, 1.
        {&base, "battle_result_bustup.gfx", "ui/img_win_char16.gfx"},
        {&base, "battle_result_bustup_m2.gfx", "ui/img_win_char14.gfx"},
        {&base, "battle_result_bustup_m3.gfx", "ui/img_win_char15.gfx"},
        // In the survival result the human's side: the remaining members
        // from entry 1, wrapping to entry 0.
        {&survival, "battle_result_bustup.gfx", "ui/img_win_char0b.gfx"},
        {&survival, "battle_result_bustup_m2.gfx", "ui/img_win_char0c.gfx"},
        {&survival, "battle_result_bustup_m3.gfx", "ui/img_win_char0a.gfx"},
        // Fewer than three: the first remaining member, or none.
        {&pair, "battle_result_bustup_m2.gfx", "ui/img_win_char1f.gfx"},
        {&pairGone, "battle_result_bustup.gfx", "ui/img_win_charffffffff.gfx"},
        // The loser's position member; a position beyond the team is none.
        {&base, "continue_image.gfx", "ui/img_continue_0a.gfx"},
        {&base, "continue_image_m3.gfx", "ui/img_continue_0c.gfx"},
        {&single, "continue_image_m2.gfx", "ui/img_continue_28.gfx"},
        {&pair, "continue_image.gfx", "ui/img_continue_0a.gfx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        EXPECT_EQ(Build(*c.m_Values, c.m_Name), c.m_Url);
    }
    // Default values hold no team members, so there is no id to show and ffffffff appears here
    // too.
    GFX_URLBuilderValues empty;
    EXPECT_EQ(Build(empty, "continue_image.gfx"), "ui/img_continue_ffffffff.gfx");
}

TEST(GFX_URLBuilderTest, StageResultsAndIconsAndTheKitRule)
{
    struct Case {
        const char* m_BgName;
        const char* m_Name;
        middleware::uikit::UrlBuilder::FileUse m_Use;
        const char* m_Url;
    };
    // A background name of 19 characters is still used, while one of 20 is ignored and the request
    // keeps its own name, as it does for "../secret". An empty name gives bg00. The icon request
    // loses its folder along with its name, and a path that starts with a slash is not put under
    // ui/.
    const Case cases[] = {
        {"", "battle_result.gfx", kImport, "ui/img_win_bg00.gfx"},
        {"bg_12", "battle_result.gfx", kImport, "ui/img_win_bg_12.gfx"},
        {"abcdefghij_123456789", "battle_result.gfx", kImport, "ui/battle_result.gfx"},
        {"abcdefghij_12345678", "battle_result.gfx", kImport, "ui/img_win_abcdefghij_12345678.gfx"},
        {"../secret", "battle_result.gfx", kImport, "ui/battle_result.gfx"},
        {"", "icons/CSiS_24.png", kLoadImage, "ui/CHAR_ICON_S_36.png"},
        {"", "CSiS_24.gfx", kImport, "ui/CSiS_24.gfx"},
        {"", "img/banner.png", kLoadImage, "ui/img/banner.png"},
        {"", "/abs/parts.gfx", kImport, "/abs/parts.gfx"},
        {"", "parts.gfx", kImport, "ui/parts.gfx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        GFX_URLBuilderValues values;
        values.m_BattleBgName = c.m_BgName;
        EXPECT_EQ(Build(values, c.m_Name, c.m_Use), c.m_Url);
    }
}

} // namespace
} // namespace application
