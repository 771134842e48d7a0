// A UI movie file ("ui/<name>.gfx"): read and checked by the kit's loader,
// beside a small import it may name, then one view of it made and advanced a
// few frames with its scripts, and a path invoked, as the program plays a
// menu.
//
// Inputs that name the string library's pattern functions are not run: the
// limits of Lua's pattern matcher belong to the string library the states
// are given, not to the movie reader this target is about.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "middleware/uikit/Loader.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/MovieView.h"

#include "../uikit/MemoryFileOpener.h"

namespace {

class DroppedLog final : public middleware::uikit::Log {
public:
    void LogMessageVarg(int, const char*, std::va_list) override {}
};


bool NamesPatterns(std::string_view text)
{
    for (const std::string_view word : {"find", "match", "gsub"}) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace middleware::uikit;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (NamesPatterns(text)) return -1;
    static Loader* const loader = [] {
        auto opener = halde::MakeRefCounted<uikit_test::MemoryFileOpener>();
        opener->Add("ui/parts.gfx", "return movie{width = 8, height = 8, root = sprite{},"
                                    " exports = {star = bitmap{url = \"img://star\", w = 4, h = 4}},"
                                    " fonts = {Parts = {file = \"font/parts.ttf\"}}}");
        auto* made = new Loader(opener, nullptr, nullptr);
        made->SetState(kStateLog, halde::MakeRefCounted<DroppedLog>());
        return made;
    }();
    static_cast<uikit_test::MemoryFileOpener*>(loader->GetFileOpener().Get())->Add("ui/fuzz.gfx", text);
    const halde::HdRefCountablePtr<MovieDef> def = loader->CreateMovie("ui/fuzz.gfx", 0x62);
    if (!def) return 0;
    const halde::HdRefCountablePtr<MovieView> view = def->CreateInstance(false);
    if (!view) return 0;
    for (int frame = 0; frame < 4; ++frame) view->Advance(1.0f / 30.0f, 1);
    Value result;
    view->Invoke("_root.onPress", &result, nullptr, 0);
    view->GotoFrame(1);
    view->Advance(1.0f, 2);
    return 0;
}
