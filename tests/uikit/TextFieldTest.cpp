/*
 * Checks what text fields put on the screen by counting and inspecting the glyph bitmaps that
 * reach a recording renderer. A test writes a small movie script, plays it, advances and displays
 * the view, then looks at the glyphs, the log or the keys the translator was asked for. The
 * fixture puts the translator and the font library into the loader first, because the movies are
 * created through that loader afterwards. Spaces draw no glyph, so the expected counts are of
 * visible characters.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/Translator.h"

namespace {

namespace uikit = middleware::uikit;
using uikit_test::TextKitFixture;

// Answers the keys it knows and records every key asked.
class RecordingTranslator final : public uikit::Translator {
public:
    bool Translate(const char* key, std::string& translated) override
    {
        // Noted before the lookup, so keys without an answer are recorded as well. On a miss the
        // method returns false and leaves translated untouched.
        m_Asked.emplace_back(key);
        const auto found = m_Answers.find(key);
        if (found == m_Answers.end()) return false;
        translated = found->second;
        return true;
    }

    std::map<std::string, std::string> m_Answers{{"GREETING", "Hi"}};
    // Keeps order and repeats, so comparing it with a one-entry list proves both the key and that
    // it was asked just once.
    std::vector<std::string> m_Asked;
};

// Movies whose fields use the installed system fonts.
struct FieldFixture : TextKitFixture {
    FieldFixture()
    {
        m_Loader.SetState(uikit::kStateTranslator, m_Translator);
        auto library = halde::MakeRefCounted<uikit::FontLib>();
        // The font movie can be opened here because the base constructor, which runs first, has
        // already put it and its font files into the memory files.
        library->AddFontsFrom(*m_Loader.CreateMovie("ui/font/font_system.gfx", 0), true);
        m_Loader.SetState(uikit::kStateFontLib, library);
    }

    // The view of a movie with one field named "label" holding fieldText.
    halde::HdRefCountablePtr<uikit::MovieView> Field(const std::string& fieldText, const std::string& more = "")
    {
        // fieldText lands inside the text{...} table after a comma, so it must be a list of
        // entries such as text = "ab". The other argument follows the root entry of the movie
        // table and has to bring its own leading comma, as in ", script = ...".
        return Play(R"(return movie{width = 400, height = 100, root = sprite{children = {
            text{name = "label", x = 10, y = 20, w = 300, h = 40, font = "TarnSans", size = 20, color = 0x336699,
                 )" + fieldText + "}}}" + more + "}");
    }
    std::vector<uikit::BitmapDesc> Show(uikit::MovieView& view)
    {
        // Advancing by zero seconds lets the view take up changes without moving time on. The
        // renderer forgets its runs when a display begins, so the result covers this frame alone.
        view.Advance(0.0f, 0);
        view.Display();
        return m_Renderer->Bitmaps();
    }

    halde::HdRefCountablePtr<RecordingTranslator> m_Translator = halde::MakeRefCounted<RecordingTranslator>();
};

TEST(TextFieldTest, TextsBeginningWithAnAtAreAskedOfTheTranslatorOnce)
{
    struct Case {
        const char* m_Text;
        std::size_t m_Glyphs;
        std::vector<std::string> m_Asked;
    };
    // "@GREETING" turns into "Hi", hence 2 glyphs. "@MISSING" keeps its at sign and gives 8, and
    // "Mail @home" has 10 characters but 9 glyphs because of the space; its at sign is not at the
    // start, so nothing is asked.
    const std::vector<Case> cases = {
        {"@GREETING", 2, {"GREETING"}},
        // No translation: the text stays as it is.
        {"@MISSING", 8, {"MISSING"}},
        {"Plain", 5, {}},
        {"Mail @home", 9, {}},
    };
    for (const Case& c : cases) {
        // The text arrives once from the movie's own field and once by a script assignment. A new
        // fixture for each run starts with an empty list of asked keys.
        for (const bool byScript : {false, true}) {
            FieldFixture kit;
            const std::string literal = std::string("\"") + c.m_Text + "\"";
            auto view = byScript ? kit.Field("text = \"\"", ", script = function(_root) _root.label.text = " + literal + " end")
                                 : kit.Field("text = " + literal);
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(kit.Show(*view).size(), c.m_Glyphs) << c.m_Text << byScript;
            // The second frame must look like the first and, as the next check shows, add no
            // further question to the translator.
            EXPECT_EQ(kit.Show(*view).size(), c.m_Glyphs) << c.m_Text << byScript;
            EXPECT_EQ(kit.m_Translator->m_Asked, c.m_Asked) << c.m_Text << byScript << ": asked once, not every frame";
        }
    }
}

TEST(TextFieldTest, AFieldDrawsAtItsPlaceInItsColourAndFollowsItsScriptVariables)
{
    FieldFixture kit;
    auto view = kit.Field("text = \"ab\", alpha = 0.5", R"(, script = function(_root)
        _root.step = function(n)
            if n == 1 then _root.label.text = "abc" end
            if n == 2 then _root.label.htmlText = "x<font color='#00FF00'>y</font>&amp;" end
            if n == 3 then _root.label.textColor = 0xFF0000 end
        end
    end)");
    ASSERT_NE(view, nullptr);
    auto glyphs = kit.Show(*view);
    ASSERT_EQ(glyphs.size(), 2u);
    ASSERT_EQ(kit.m_Renderer->m_Runs.size(), 1u);
    // This refers into m_Runs, which the next Show replaces, so it must not be read after that.
    const auto& run = kit.m_Renderer->m_Runs[0];
    // The field stands at x = 10, y = 20, and a pixel is 20 twips, which gives 200 and 400.
    EXPECT_FLOAT_EQ(run.m_Matrix.m_M[0][2], 200.0f) << "the field's matrix, in twips";
    EXPECT_FLOAT_EQ(run.m_Matrix.m_M[1][2], 400.0f);
    EXPECT_FLOAT_EQ(run.m_Cxform.m_Mul[3], 0.5f) << "the field's alpha";
    // The script's colour 0x336699 carries no alpha, and the glyph gets a full FF. The field's
    // alpha of 0.5 travels in the colour transform instead.
    EXPECT_EQ(glyphs[0].m_Colour, 0xFF336699u);
    // Glyphs sit on the first line's baseline, inside the field.
    EXPECT_GT(glyphs[0].m_Top, 0.0f);
    // Glyph positions are relative to the field, whose height of 40 pixels is 800 twips.
    EXPECT_LT(glyphs[0].m_Bottom, 40.0f * 20.0f);

    struct Step {
        std::size_t m_Glyphs;
        std::vector<std::uint32_t> m_Colours;
    };
    // Each step builds on the one before. In step 2 only "y" has its own colour, and "&amp;" is a
    // single glyph; in step 3 the new field colour reaches "x" and "&", while "y" keeps the green
    // of its font tag.
    const std::vector<Step> steps = {
        {3, {0xFF336699u, 0xFF336699u, 0xFF336699u}},
        {3, {0xFF336699u, 0xFF00FF00u, 0xFF336699u}},
        {3, {0xFFFF0000u, 0xFF00FF00u, 0xFFFF0000u}},
    };
    for (std::size_t n = 1; n <= steps.size(); ++n) {
        const uikit::Value arg(static_cast<double>(n));
        ASSERT_TRUE(view->Invoke("step", nullptr, &arg, 1));
        glyphs = kit.Show(*view);
        std::vector<std::uint32_t> colours;
        for (const auto& g : glyphs) colours.push_back(g.m_Colour);
        EXPECT_EQ(colours, steps[n - 1].m_Colours) << "step " << n;
    }
}

TEST(TextFieldTest, AMissingFontDrawsNothingAndIsLoggedOnce)
{
    FieldFixture kit;
    auto view = kit.Play(R"(return movie{width = 400, height = 100, root = sprite{children = {
        text{w = 300, h = 40, font = "Nowhere", text = "lost"},
        text{y = 50, w = 300, h = 40, html = "<font face='Nowhere'>lost</font> <font face='TarnSans'>found</font>"},
    }}})");
    ASSERT_NE(view, nullptr);
    // The five letters of "found"; both texts in the missing font and the space add nothing.
    EXPECT_EQ(kit.Show(*view).size(), 5u) << "only the run in a font that exists";
    kit.Show(*view);
    // Two fields over two frames ask for the font, yet there is one warning.
    EXPECT_EQ(kit.m_Log->Count(uikit::kLogGeneralWarning, "\"Nowhere\""), 1);
}

// A font file that cannot be used is named once, with its reason, as a
// load error, and its texts are drawn in another face of the movie; a second
// movie with the same file logs nothing more.
TEST(TextFieldTest, AFontFileThatCannotBeUsedIsNamedOnceAndItsTextDrawnInAnotherFace)
{
    FieldFixture kit;
    // This file exists with unusable content, whereas gone.ttf is never added, so the two failures
    // have different reasons. The script names them relative to the movie's folder:
    // font/broken.ttf becomes ui/font/broken.ttf.
    kit.m_Opener->Add("ui/font/broken.ttf", "not a font");
    const std::string movie = R"(return movie{width = 400, height = 100,
        fonts = {Broken = {file = "font/broken.ttf"}, Gone = {file = "font/gone.ttf"},
                 Good = {file = "font/DejaVuSans.ttf"}},
        root = sprite{children = {
            text{w = 300, h = 40, font = "Broken", text = "a"},
            text{w = 300, h = 40, font = "Gone", text = "b"},
            text{w = 300, h = 40, font = "Good", text = "ok"},
        }}})";
    auto view = kit.Play(movie);
    ASSERT_NE(view, nullptr) << "the movie still loads";
    EXPECT_EQ(kit.m_Log->Count(uikit::kLogLoadError, "font file ui/font/broken.ttf (Broken of movie ui/test.gfx)"), 1);
    EXPECT_EQ(kit.m_Log->Count(uikit::kLogLoadError, "cannot be read"), 1) << "the missing file's reason";
    EXPECT_EQ(kit.m_Log->Count(uikit::kLogLoadError, "font file ui/font/gone.ttf"), 1);
    EXPECT_EQ(kit.m_Log->Count(uikit::kLogLoadError, "another face of the movie"), 2);
    // One glyph each from "a" and "b" in the substitute face, and two from "ok".
    EXPECT_EQ(kit.Show(*view).size(), 4u) << "every text shows";

    // The same script under another path is a second movie, so an unchanged count shows that the
    // log is limited per file and not per movie.
    auto again = kit.Play(movie, "ui/again.gfx");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(kit.m_Log->Count(uikit::kLogLoadError, "font file"), 2) << "each file is named once";
}

} // namespace
