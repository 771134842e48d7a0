/*
 * Connects the coin indicator to the running program: each question about state, scores, recording
 * or replay is forwarded to the singleton that owns the answer, and nothing is cached here, so an
 * answer is as fresh as the call. Key recordings and the replay record are read under their
 * owners' mutexes. Texts and sounds are handed out as small wrappers that belong to the caller and
 * keep the underlying drawer text or sound object. CreateText gives null while the drawer has no
 * manager, so callers either ask IsTextDrawerReady first or handle null.
 */
#include "app/scriptlib/SystemCoinIndicatorEnvironment.h"

#include <mutex>

#include "app/battle/fighter/FighterAIEnvironment.h"
#include "app/battle/fighter/PlayerController.h"
#include "app/battle/fighter/PlayerPort.h"
#include "app/battle/profile/BattleProfile.h"
#include "app/replay/ReplayFile.h"
#include "app/replay/ReplayRecord.h"
#include "app/sound/WwiseIntegrator.h"
#include "app/ui/GFX_DrawText.h"
#include "app/ui/GFX_TextDrawer.h"
#include "app/ui/GFX_dispatcherHook.h"
#include "app/ui/Translator.h"
#include "middleware/uikit/DrawTextManager.h"

namespace application {

namespace {

class SystemSound final : public CoinIndicatorEnvironment::Sound {
public:
    // Takes sole ownership, so the game object goes when this wrapper does. It must not be null,
    // because PostEvent dereferences it unchecked.
    explicit SystemSound(std::unique_ptr<WwiseGameObject> object) : m_Object(std::move(object)) {}
    void PostEvent(const char* event) override { m_Object->PostEvent(event); }

private:
    std::unique_ptr<WwiseGameObject> m_Object;
};

namespace uikit = middleware::uikit;

// A persistent text of the screen-text drawer. Its shadow fades with it:
// the drawer's shadow alpha scaled by the text's.
class SystemText final : public CoinIndicatorEnvironment::Text {
public:
    // The shadow colour is read through m_Text, not through the parameter, which is already moved
    // from. The text must therefore be non-null and already carry its final filter.
    explicit SystemText(halde::HdRefCountablePtr<GFX_DrawText> text)
        : m_Text(std::move(text)), m_ShadowColor(m_Text->GetText().GetFilters().m_ShadowColor)
    {
    }
    void SetText(std::string_view utf8) override { m_Text->GetText().SetText(utf8); }
    void SetColor(std::uint32_t argb) override
    {
        uikit::DrawText& text = m_Text->GetText();
        text.SetColor(argb);
        uikit::TextFilter filter = text.GetFilters();
        // Adding 127 rounds the division to nearest: shadow alpha 128 with text alpha 127 gives
        // 16256 + 127 = 16383, and 16383 / 255 = 64, where plain truncation gives 63. Two alphas
        // of 255 give 255, so the result fits its byte.
        const std::uint32_t alpha = ((m_ShadowColor >> 24) * (argb >> 24) + 127) / 255;
        // Scaled from the stored colour, not from the filter's current one; otherwise repeated
        // fades would multiply up and a text faded to 0 could never get its shadow back.
        filter.m_ShadowColor = (m_ShadowColor & 0x00FFFFFFu) | (alpha << 24);
        text.SetFilters(filter);
    }

private:
    halde::HdRefCountablePtr<GFX_DrawText> m_Text;
    // The shadow at full strength, never changed after construction. It must stay declared after
    // m_Text, from which it is initialised.
    std::uint32_t m_ShadowColor;
};

class SystemCoinIndicatorEnvironment final : public CoinIndicatorEnvironment {
public:
    // The mask keeps the index at 0 or 1 for any int: 2 reads side 0 and -1 reads side 1.
    int GetGameState(int side) override { return Profile().m_PlayerState[side & 1].game_state; }
    void SetGameState(int side, int state) override { Profile().SetGameState(side, state); }
    int GetChallengerSide() override { return Profile().m_ChallengerSide; }
    std::int32_t GetBattleScore(int side) override { return Profile().m_PlayerState[side & 1].battle_score; }
    std::int32_t GetWinCount(int side) override { return Profile().m_PlayerState[side & 1].win_count; }
    std::int32_t GetRoundTimeCount() override { return Profile().m_RoundTimeCount; }
    halde::HdRefCountablePtr<Input> GetSideInput(int side) override
    {
        return Profile().m_PlayerState[side & 1].game_operation.m_Input;
    }

    int GetKeyRecordMode() override { return FighterAIEnvironment::GetInstance().GetKeyRecordMode(); }
    // The training dummy's queue holds every frame recorded so far.
    std::uint32_t GetRecordedFrameCount(int side) override
    {
        PlayerPort& port = PlayerPort::GetInstance();
        // Held while the size is read; the count is a snapshot and the queue may grow once the
        // lock is released.
        std::lock_guard<std::mutex> lock(port.GetKeyOperationMutex());
        return static_cast<std::uint32_t>(port.GetPlayer(side).m_KeyOperationQueue.size());
    }
    std::optional<std::string> GetReplayPlayerName(int side) override
    {
        ReplayFile& replay = ReplayFile::GetInstance();
        std::lock_guard<std::mutex> lock(replay.GetRecordMutex());
        const ReplayRecord* record = replay.GetRecord();
        if (!record) return std::nullopt;
        // The name is put into the result before the lock is released, so the record pointer is
        // never used outside it. No record gives nullopt, which differs from an empty name.
        return record->GetPlayerName(side);
    }

    bool IsTranslatorReady() override { return Translator::GetInstance().IsReady(); }
    std::string ConvertMessageID(const char* id) override
    {
        // An id without a message becomes an empty string, which the caller can't tell from a
        // message that is itself empty.
        return Translator::GetInstance().ConvertMessageID(id).value_or(std::string());
    }
    // The drawer is ready once SetTextDrawFont gave it a manager.
    bool IsTextDrawerReady() override { return GFX_TextDrawer::GetInstance().GetDrawTextManager() != nullptr; }
    std::unique_ptr<Text> CreateText(const TextRequest& request) override;

    void BroadcastStateString(int side, const std::string& text, const char* font) override
    {
        // The array holds three values even when font is null; the count passed below then leaves
        // the last one out, so receivers get only side and text.
        const GFxValue args[] = {GFxValue(static_cast<double>(side)), GFxValue(text.c_str()), GFxValue(font)};
        GFX_dispatcherHook::Broadcast("eventStateString", args, font ? 3u : 2u);
    }

    std::unique_ptr<Sound> CreateSoundObject() override
    {
        return std::make_unique<SystemSound>(WwiseIntegrator::GetInstance().CreateGameObject());
    }

private:
    static BattleProfile& Profile() { return BattleProfile::GetInstance(); }
};

// A text centred vertically gets a rectangle of its own height around the
// middle of the asked one; the kit lays texts out from the top.
std::unique_ptr<CoinIndicatorEnvironment::Text> SystemCoinIndicatorEnvironment::CreateText(const TextRequest& request)
{
    GFX_TextDrawer::Entity& drawer = GFX_TextDrawer::GetInstance();
    uikit::DrawTextManager* manager = drawer.GetDrawTextManager();
    if (!manager) return nullptr;
    uikit::TextParams params;
    params.m_FontName = std::string(request.m_Font);
    params.m_Color = request.m_Color;
    params.m_FontSize = request.m_Size;
    params.m_Alignment = request.m_Align;
    uikit::TextRect rect{request.m_Left, request.m_Top, request.m_Right, request.m_Bottom};
    if (request.m_FlgCentreVertically) {
        // Measured with the same parameters the text is created with, so the height fits the font
        // and size drawn.
        const float height = manager->GetTextExtent(request.m_Text, params).m_Height;
        // For a box from 100 to 200 and a height of 40 the text gets 130 to 170. A text taller
        // than its box sticks out equally on both sides: height 120 gives 90 to 210.
        rect.m_Top = (request.m_Top + request.m_Bottom - height) / 2.0f;
        rect.m_Bottom = rect.m_Top + height;
    }
    halde::HdRefCountablePtr<GFX_DrawText> text = drawer.CreateDrawText(request.m_Text, rect, &params);
    if (!text) return nullptr;
    // Must come before the wrapper is made, since SystemText copies the shadow colour in its
    // constructor.
    GFX_TextDrawer::ApplyTextFilter(drawer.GetTextFilter(), text->GetText());
    return std::make_unique<SystemText>(std::move(text));
}

} // namespace

CoinIndicatorEnvironment& GetSystemCoinIndicatorEnvironment()
{
    // Built on the first call and shared by all later ones; callers must not delete it.
    static SystemCoinIndicatorEnvironment instance;
    return instance;
}

} // namespace application
