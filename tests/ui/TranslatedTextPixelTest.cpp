// A movie's "@" text drawn through the UI renderer on the OpenGL device
// under SDL's offscreen driver: the program's translator gives the kit the
// translation once the translation script is in.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "OffscreenDevice.h"
#include "OffscreenUiRendererTest.h"
#include "app/ui/GFX_Translator.h"
#include "app/ui/GRendererTarnImpl.h"
#include "app/ui/Translator.h"
#include "app/ui/TranslatorBattleFacts.h"
#include "middleware/uikit/Facilities.h"
#include "middleware/uikit/FileOpener.h"
#include "middleware/uikit/Loader.h"
#include "middleware/uikit/MovieView.h"
#include "tarn_test/CheckoutPaths.h"
#include "tarn_test/FakeRendererEnvironment.h"

namespace application {
namespace {

namespace uikit = middleware::uikit;

// Battle facts for when no battle has been fought: no wins, and -1 in place of both the winner's
// and the loser's character. The test's script looks only at the message id, so these answers do
// not shape the drawn text.
class NoMatch final : public TranslatorBattleFacts {
public:
    std::uint32_t GetPlayingSideWinCount() override { return 0; }
    std::int32_t GetWinnerCharacter() override { return -1; }
    std::int32_t GetLoserCharacter() override { return -1; }
};

// A keyed and a plain text field, white on black, in the bundled bold face.
constexpr const char* kMovie = R"(return movie{width = 1280, height = 720, background = 0x000000,
    fonts = {Hud = {file = "font/DejaVuSans-Bold.ttf"}},
    root = sprite{children = {
        text{name = "keyed", x = 100, y = 100, w = 800, h = 60, text = "@HUD_KO", font = "Hud", size = 40,
             color = 0xFFFFFF},
        text{name = "plain", x = 100, y = 300, w = 800, h = 60, text = "HUD_KO", font = "Hud", size = 40,
             color = 0xFFFFFF}}}})";

// Draws the movie from a temporary folder that is also the working directory, since both the movie
// and its font are opened by relative names.
class TranslatedTextPixelTest : public OffscreenUiRendererTest {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp, but TearDown still runs; its check of m_Impl stops it from
        // undoing steps that never happened.
        if (!StartRenderer()) GTEST_SKIP() << "no OpenGL 3.3 context on SDL's offscreen driver";
        m_Loader.SetState(uikit::kStateRenderConfig, halde::MakeRefCounted<uikit::RenderConfig>(m_Renderer, 0));
        m_Loader.SetState(uikit::kStateTranslator, halde::MakeRefCounted<GFX_Translator>());
        m_Previous = std::filesystem::current_path();
        // mkdtemp writes the folder's unique name over the six X's, so the pattern has to be a
        // writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarn_translated_XXXXXX").string();
        m_Folder = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(m_Folder / "font");
        std::filesystem::copy_file(std::filesystem::path(TARN_BUNDLED_DATA) / "ui/font/DejaVuSans-Bold.ttf",
                                   m_Folder / "font/DejaVuSans-Bold.ttf");
        std::FILE* file = std::fopen((m_Folder / "labels.gfx").c_str(), "wb");
        std::fputs(kMovie, file);
        std::fclose(file);
        // The working directory belongs to the whole process, so the previous one is kept for
        // TearDown to restore.
        std::filesystem::current_path(m_Folder);
    }
    void TearDown() override
    {
        if (!m_Impl) return;
        // The translator is a singleton that outlives the fixture, while m_NoDevice and m_Facts,
        // handed to it by the test, do not; its script state is released while both still exist.
        Translator::GetInstance().ReleaseLuaState();
        // Leaves the folder before it is deleted, so that later tests do not start in a directory
        // that is gone.
        std::filesystem::current_path(m_Previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
        // Released before the GL check, so errors raised by the release are reported too.
        m_Renderer->ReleaseResources();
        tarn_platform_test::ExpectNoGlErrors();
    }

    // The columns from the first to the last lit pixel of the rows of a
    // field (y to y + 60) in a fresh view of the movie; 0 when none is lit.
    struct Widths {
        int m_Keyed = 0;
        int m_Plain = 0;
    };
    Widths DrawInkWidths()
    {
        auto view = m_Loader.CreateMovie("labels.gfx", 0x62)->CreateInstance(false);
        uikit::Viewport viewport;
        viewport.m_BufferWidth = viewport.m_Width = 1280;
        viewport.m_BufferHeight = viewport.m_Height = 720;
        view->SetViewport(viewport);
        view->Advance(0.0f, 0);
        m_Impl->BeginScene();
        view->Display();
        // The text is white on black, so the red byte alone tells whether a pixel is lit. With
        // four bytes a pixel, index 5520 is pixel 1380, which is column 100 of the second row.
        const auto width = [&](int top) {
            const std::vector<std::uint8_t> rgba = m_Impl->ReadTargetPixels(0, top, 1280, 60);
            // Both start outside the row, so the first lit pixel sets both. Lit columns 100 to 259
            // give 160; with none lit, last stays below first and the width is 0.
            int first = 1280;
            int last = -1;
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                if (rgba[i] < 128) continue;
                const int x = static_cast<int>((i / 4) % 1280);
                first = std::min(first, x);
                last = std::max(last, x);
            }
            return last < first ? 0 : last - first + 1;
        };
        // The tops are the y values of the two fields in kMovie, in the order of the members of
        // Widths.
        const Widths widths{width(100), width(300)};
        m_Impl->EndScene();
        return widths;
    }

    uikit::Loader m_Loader{halde::MakeRefCounted<uikit::StdFileOpener>(), nullptr, nullptr};
    std::filesystem::path m_Previous;
    std::filesystem::path m_Folder;
    // Declared before m_NoDevice, which is constructed with it and is destroyed first.
    tarn_test::FakeRendererEnvironment m_NoDeviceEnvironment;
    Renderer m_NoDevice{m_NoDeviceEnvironment};
    NoMatch m_Facts;
};

// Draws the same movie before and after the script is installed and compares ink widths; the plain
// field is the control.
TEST_F(TranslatedTextPixelTest, AnAtTextIsDrawnAsItsTranslationOnceTheScriptIsIn)
{
    const Widths before = DrawInkWidths();
    EXPECT_GT(before.m_Keyed, 150) << "before the script the key is drawn as it stands";
    EXPECT_GT(before.m_Plain, 150);

    halde::HdRefCountablePtr<LuaState> main = LuaState::Create();
    Translator::GetInstance().Install(*main, m_NoDevice, m_Facts);
    // The function compares the id without its '@' and returns other ids unchanged. A single 'I'
    // is far narrower than the six characters of the key, so width alone shows which was drawn.
    const std::string script = "function convertMessageId(id) return id == 'HUD_KO' and 'I' or id end";
    Translator::GetInstance().InstallScript(script.data(), script.size());
    ASSERT_TRUE(Translator::GetInstance().IsReady());

    const Widths after = DrawInkWidths();
    EXPECT_GT(after.m_Keyed, 0) << "the translation is drawn";
    EXPECT_LT(after.m_Keyed, 20) << "one narrow letter, not the key";
    EXPECT_EQ(after.m_Plain, before.m_Plain) << "a text without '@' stays";
}

} // namespace
} // namespace application
