#pragma once

#include "app/io/PCSFileData.h"
#include "app/stage/BgNodeBase.h"
#include "app/stage/BgPanelImageList.h"

namespace application::bg_node_detail {

// Still pictures of the stage: images of the stage sprite container, each
// placed by its own matrix and moved with the scroll node above.
class BgPanelNode final : public BgNodeBase {
public:
    static constexpr const char* kTypeName = "BgPanelNode";

    // Holds the stage sprite container (may be null while the stage has none).
    explicit BgPanelNode(halde::HdRefCountablePtr<PCSFileData> sprites);
    ~BgPanelNode() override;

    // Reads a Panel table at index: APPEARANCE_ROUND, then an Image record
    // for each t[1..n] that is a table, added in order. Argument errors
    // raise Lua errors.
    void ReadConfig(LuaStack& stack, int index);

    // Inherits from the scroll node, takes the container's drawer and hands
    // the shared resources to the images.
    void Setup(halde::HdDevice* device) override;
    // True while the container's textures are not filled.
    bool IsLoading() override;
    // The images the current round shows.
    void SubmitDraws(DrawOrderTable& table) override;

    PCSFileData* GetSprites() const noexcept { return m_Sprites.Get(); }
    BgPanelImageList& GetImageList() const noexcept { return *m_ImageList; }

private:
    halde::HdRefCountablePtr<PCSFileData> m_Sprites;
    halde::HdRefCountablePtr<BgPanelImageList> m_ImageList;
};

} // namespace application::bg_node_detail
