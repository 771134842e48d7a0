#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "middleware/uikit/StyledText.h"

namespace {

namespace uikit = middleware::uikit;

const uikit::TextFormat kBase{"Body", 20.0f, 0x80FFFFFFu};

// The run of each character as "font/size/colour", joined where it changes.
std::string Runs(const uikit::StyledText& text)
{
    std::string runs;
    std::uint32_t last = ~0u;
    for (const auto& c : text.m_Chars) {
        if (c.m_Format == last) continue;
        last = c.m_Format;
        const uikit::TextFormat& f = text.m_Formats[c.m_Format];
        char colour[16];
        std::snprintf(colour, sizeof colour, "%08x", f.m_Color);
        runs += (runs.empty() ? "" : " | ") + f.m_Font + "/" + std::to_string(static_cast<int>(f.m_Size)) + "/" + colour;
    }
    return runs;
}

TEST(StyledTextTest, TheHtmlSubset)
{
    struct Case {
        const char* m_Html;
        const char* m_Text;
        const char* m_Runs;
    };
    const std::vector<Case> cases = {
        {"plain", "plain", "Body/20/80ffffff"},
        // Nested fonts, each attribute over the enclosing one; colour keeps the alpha.
        {"a<FONT FACE=\"Title\" COLOR=\"#FF0000\">b<font size=\"30\">c</font>d</FONT>e", "abcde",
         "Body/20/80ffffff | Title/20/80ff0000 | Title/30/80ff0000 | Title/20/80ff0000 | Body/20/80ffffff"},
        {"<font size='+4'>x<font size=\"-10\">y</font></font>", "xy", "Body/24/80ffffff | Body/14/80ffffff"},
        // Bad values keep the enclosing ones.
        {"<font color=\"red\" size=\"big\">x</font>", "x", "Body/20/80ffffff"},
        {"one<BR>two<br/>three", "one\ntwo\nthree", "Body/20/80ffffff"},
        {"&lt;b&gt; &amp; &quot;q&quot; &apos;s&apos;", "<b> & \"q\" 's'", "Body/20/80ffffff"},
        // Other tags go, their text stays; so do unknown entities and a lone '<'.
        {"<p align=\"center\"><b>bold</b> <i>it</i></p>", "bold it", "Body/20/80ffffff"},
        {"&nbsp;&amp", "&nbsp;&amp", "Body/20/80ffffff"},
        {"1 < 2", "1 < 2", "Body/20/80ffffff"},
        // A closing tag without its opening one changes nothing.
        {"</font>x", "x", "Body/20/80ffffff"},
        {"\xE3\x83\x92\r\nx", "\xE3\x83\x92\nx", "Body/20/80ffffff"},
    };
    for (const Case& c : cases) {
        const uikit::StyledText text = uikit::ParseHtmlText(c.m_Html, kBase);
        EXPECT_EQ(text.ToUtf8(), c.m_Text) << c.m_Html;
        EXPECT_EQ(Runs(text), c.m_Runs) << c.m_Html;
    }
}

TEST(StyledTextTest, PlainTextKeepsTagsAndTurnsBadBytesIntoReplacements)
{
    const uikit::StyledText text = uikit::MakePlainText("<br>&amp;\xFF\xC3(\r", kBase);
    EXPECT_EQ(text.ToUtf8(), "<br>&amp;\xEF\xBF\xBD\xEF\xBF\xBD(\n");
}

} // namespace
