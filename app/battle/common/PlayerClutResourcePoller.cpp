/*
 * Requests the store's image files in one go and waits for them across frames. The constructor
 * keeps one reference per slot and adds each load to a common set; the frame-start event tests
 * that set and, once it is empty, polls the slots into arrays for Deliver. Either event that ends
 * the wait also destroys the poller through the store.
 */
#include "app/battle/common/PlayerClutResourcePoller.h"

#include <algorithm>
#include <cstdio>

#include "app/io/FileContentsRegistry.h"
#include "halde/HdDevice.h"

namespace application {

namespace {

// Only these characters have alternative files requested; the slots of the others keep an empty
// reference.
constexpr std::array<int, 9> kAlternativeSetIds = {0, 3, 10, 11, 17, 20, 21, 29, 32};
// The two boss characters have no customisation images.
constexpr int kFirstBossId = 25;
constexpr int kSecondBossId = 26;

} // namespace

PlayerClut::ResourcePoller::ResourcePoller(PlayerClut& store, Renderer& renderer) : m_Store(&store)
{
    halde::HdDevice* device = renderer.GetDevice();
    if (!device || !device->HasImpl()) return;
    m_FlgLoading = true;
    // The three loops make 36 * 24 = 864 customisation, 38 * 10 = 380 stock and 9 * 10 = 90
    // alternative requests. The slot formulas must match those in Deliver.
    for (int id = 0; id < kCharacterCount; ++id) {
        if (id == kFirstBossId || id == kSecondBossId) continue;
        for (int part = 0; part < kMaskPartCount; ++part) {
            m_Customize[static_cast<std::size_t>(id * kMaskPartCount + part)] = Request(MakeCustomizePath(id, part));
        }
    }
    for (int id = 0; id < kCharacterCount; ++id) {
        for (int colour = 0; colour < kColourCount; ++colour) {
            m_Stock[static_cast<std::size_t>(id * kColourCount + colour)] =
                Request(MakePalettePath(id, colour, false));
        }
    }
    for (const int id : kAlternativeSetIds) {
        for (int colour = 0; colour < kColourCount; ++colour) {
            m_Alternative[static_cast<std::size_t>(id * kColourCount + colour)] =
                Request(MakePalettePath(id, colour, true));
        }
    }
    JoinRendererList(renderer, Renderer::kHookFrameStart);
    JoinRendererList(renderer, Renderer::kHookShutdown);
}

PlayerClut::ResourcePoller::~ResourcePoller() = default;

FileContentsRef PlayerClut::ResourcePoller::Request(const std::string& path)
{
    FileContentsRef load = FileContentsRegistry::GetInstance().Load<FileData>(path);
    m_Loads.Add(load);
    return load;
}

std::string PlayerClut::ResourcePoller::MakePalettePath(int id, int colour, bool alternative)
{
    // The masks fix the number of digits, so the 19 characters and the terminator fit. Id 10 with
    // colour 3 gives "palette/000A_03.png", or "palette/100A_03.png" for the alternative.
    char path[32];
    if (alternative) {
        std::snprintf(path, sizeof(path), "palette/1%03X_%02X.png", static_cast<unsigned>(id) & 0xFFFu,
                      static_cast<unsigned>(colour) & 0xFFu);
    } else {
        std::snprintf(path, sizeof(path), "palette/%04X_%02X.png", static_cast<unsigned>(id) & 0xFFFFu,
                      static_cast<unsigned>(colour) & 0xFFu);
    }
    return path;
}

std::string PlayerClut::ResourcePoller::MakeCustomizePath(int id, int part)
{
    char path[32];
    std::snprintf(path, sizeof(path), "customize/%04X_%02X.png", static_cast<unsigned>(id) & 0xFFFFu,
                  static_cast<unsigned>(part) & 0xFFu);
    return path;
}

bool PlayerClut::ResourcePoller::HasAlternativeSet(int id)
{
    return std::find(kAlternativeSetIds.begin(), kAlternativeSetIds.end(), id) != kAlternativeSetIds.end();
}

void PlayerClut::ResourcePoller::OnRendererEvent(int code)
{
    if (code == Renderer::kHookShutdown) {
        m_Store->DropPoller(); // deletes this
        // The return is essential: the next test would read m_Loads from a destroyed object.
        // Nothing is delivered, so the store does not become ready.
        return;
    }
    if (code != Renderer::kHookFrameStart || !m_Loads.IsEmpty()) return;
    std::array<FileDataPtr, kPaletteSlotCount> stock;
    std::array<FileDataPtr, kPaletteSlotCount> alternative;
    std::array<FileDataPtr, kCustomizeSlotCount> customize;
    // Stock and alternative arrays have the same length, so one loop serves both.
    for (std::size_t slot = 0; slot < stock.size(); ++slot) {
        m_Stock[slot].Poll(stock[slot]);
        m_Alternative[slot].Poll(alternative[slot]);
    }
    for (std::size_t slot = 0; slot < customize.size(); ++slot) m_Customize[slot].Poll(customize[slot]);
    m_Store->Deliver(stock, alternative, customize);
    m_Store->DropPoller(); // deletes this
}

} // namespace application
