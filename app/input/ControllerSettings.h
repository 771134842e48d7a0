#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/RendererHook.h"
#include "app/input/InputRootConstants.h"
#include "app/io/SaveScrambler.h"

namespace application {

class ControllerTypeQuery;
class KeyValueMap;
class Renderer;

// The key and button bindings of both players: a binding set for each
// player's keyboard and for each of the two pad slots, with the device that
// occupies each slot. Devices register when they are made and leave when they
// are destroyed.
//
// The bindings persist in "tarn/input.config" in the user's remote storage:
// the tag "enc2", then name/value records, the whole file scrambled in the
// current form. Record names: "keyboard_p<player>_<part>" for the keyboards
// and the pad's name cut to 15 bytes + "_p<slot><part>" for pads; part k of
// 1 to 4 packs bindings 4(k-1)..4(k-1)+3 big-endian (the first in the top
// byte), part 5 packs bindings 16, 17 and 18 into the low three bytes.
// Records of other names in the file are kept.
//
// Loads and saves run as a request machine stepped once per frame on the
// renderer's hook list 5: load (1) -> apply (7) -> save (2, only when the
// apply step had to give a slot its defaults) -> finish (10) -> idle (0); a
// save runs save -> finish -> idle. A request while one is pending is refused.
//
// Devices register on the start-up or game thread while scripts may read the
// slots, so every operation takes the settings' lock. The menus' button icons
// are refreshed through listeners that run on the game thread (hook list 5),
// whichever thread changed the pads.
class ControllerSettings final : public RendererHook {
public:
    static constexpr int kBindingCount = InputRootConstants::kBindingCount;
    using BindingSet = std::array<std::uint8_t, kBindingCount>;

    static constexpr int kSlotCount = 2;
    static constexpr int kPartCount = 5;
    static constexpr char kFileName[] = "tarn/input.config";
    // Far above any real settings file (a few hundred bytes); a larger file
    // is not read.
    static constexpr std::int32_t kMaxFileSize = 64 * 1024;
    // A damaged file is kept as kFileName + kDamagedSuffix (replacing an
    // older copy) when it is at most this large.
    static constexpr char kDamagedSuffix[] = ".damaged";
    static constexpr std::int32_t kMaxDamagedCopySize = 16 * 1024 * 1024;
    // Pad names in record names are cut so that the names stay within 19 bytes.
    static constexpr std::size_t kMaxPadNamePrefix = 15;
    static constexpr std::uint8_t kPadUnbound = 255;

    enum Step : int { kStepIdle = 0, kStepLoad = 1, kStepSave = 2, kStepApply = 7, kStepFinish = 10 };

    // One device slot. Keyboard bindings are key codes (0 unbound); pad
    // bindings are pad control codes (255 unbound).
    struct DeviceSlot {
        int m_Index = 0;
        int m_Kind = InputRootConstants::kDeviceKindNone;
        BindingSet m_Bindings{};
        std::u16string m_Name;
        int m_SteamInputIndex = -1; // gamepad index of the client's input service
    };

    // The default sets, by binding slot: up, down, left, right, start,
    // select, light punch, heavy punch, light kick, heavy kick, LP+LK,
    // HP+HK, LP+HP, LK+HK, then the macro, unnamed and record keys.
    static constexpr BindingSet kDefaultKeysPlayer1 = {0xC8, 0xD0, 0xCB, 0xCD, 0x39, 0x0E, 0x08, 0x09, 0x0A, 0x0B,
                                                       0x19, 0x16, 0x18, 0x17, 0,    0,    0,    0,    0};
    static constexpr BindingSet kDefaultKeysPlayer2 = {0x23, 0x31, 0x30, 0x32, 0x12, 0x10, 0x1E, 0x1F, 0x20, 0x21,
                                                       0x2C, 0x2D, 0x2E, 0x2F, 0,    0,    0,    0,    0};
    static constexpr BindingSet kDefaultDirectInputPad = {32, 33, 34, 35, 9, 8, 0, 3, 1, 2,
                                                          5,  7,  4,  6,  255, 255, 255, 255, 255};
    static constexpr BindingSet kDefaultXInputPad = kDefaultDirectInputPad;

    // The program's settings on the program's Renderer, built on first use.
    static ControllerSettings& GetInstance();

    // Joins the renderer's hook list 5.
    ControllerSettings(Renderer& renderer, const SaveScrambler& scrambler);

    // --- Devices ----------------------------------------------------------
    // A keyboard (kind 1) occupies both keyboard slots; a pad (kind 2 or 3)
    // the pad slot of its index, named after its type when the client's
    // input service knows it.
    void RegisterDevice(int kind, int index, std::u16string_view name);
    void UnregisterDevice(int kind, int index);
    // After pad 0 left: pad slot 1's device, name and bindings move to slot 0.
    void SwapPadSlots();
    // Kind 1: player 1's keys (index 0) or player 2's (other indexes) into the
    // keyboard slot of that index; kinds 2, 3: that kind's pad defaults into
    // the pad slot of that index; other kinds nothing.
    void SetDefaultBindings(int kind, int index);

    // Kind 1 "Keyboard", kind 2 the pad slot's name, kind 3 the controller
    // type's name; other kinds leave out unchanged.
    void GetDeviceName(int slotIndex, int kind, std::u16string& out);
    // The type name of the controller at the pad slot's gamepad index:
    // "Keyboard" when there is none, the slot's name for an unknown type.
    void GetSteamInputName(int padSlot, std::u16string& out);

    DeviceSlot GetKeyboardSlot(int index) const;
    DeviceSlot GetPadSlot(int index) const;
    // Only the bindings, for the devices' polls (no name copied); an index
    // out of range gives an empty set.
    BindingSet GetKeyboardBindings(int index) const;
    BindingSet GetPadBindings(int index) const;
    void SetKeyboardBindings(int index, const BindingSet& bindings);
    void SetPadBindings(int index, const BindingSet& bindings);

    // Exactly 19 display names of a binding set: key names for kind 1, the
    // button names of the pad slot's controller for kinds 2 and 3; empty
    // where a code has no name, and all empty for other kinds.
    void GetBindingNames(const BindingSet& bindings, int kind, int slotIndex, std::vector<std::string>& out);
    // The type (ControllerTypeQuery numbering) of the controller at the pad
    // slot's gamepad index; 0 when there is none.
    int GetPadControllerType(int padSlot);

    // --- Menu icons -------------------------------------------------------
    // The menus show the buttons of pad 0. A pad registering at index 0 once
    // the file was read, or the last pad leaving, asks for the icons to be
    // refreshed; the listeners (the script host's "UpdateMenuIcons" call, once
    // scripts run) are called at the next step of the request machine on the
    // game thread, since the pads may change on another thread.
    using MenuIconsListener = std::function<void()>;
    void AddMenuIconsListener(MenuIconsListener listener);
    bool IsMenuIconsUpdatePending() const;

    // --- Requests ---------------------------------------------------------
    // Refused (false) while a request is pending; otherwise the machine
    // becomes busy with that step and an empty buffer.
    bool RequestLoad();
    bool RequestSave();
    bool IsBusy() const;
    int GetStep() const;
    // Set once the file was found in storage and a read was attempted.
    bool IsFileRead() const;

    // One step of the request machine (the code is not looked at).
    // Then the menu icons' listeners when an update is pending.
    void OnRendererEvent(int code) override;

    // Where controller types come from; null restores "no controllers".
    void SetControllerTypeQuery(ControllerTypeQuery* query);

    // The value of a record part and back.
    static std::int32_t PackPart(const BindingSet& bindings, int part) noexcept;
    static void UnpackPart(std::int32_t value, int part, BindingSet& bindings) noexcept;
    // A pad name as it begins its record names: its UTF-16 bytes in
    // little-endian order without the zero bytes, cut to min(length, 15).
    static std::string NarrowPadName(std::u16string_view name);
    static std::string MakeKeyboardRecordName(int player, int part);
    static std::string MakePadRecordName(std::u16string_view padName, int slot, int part);

private:
    DeviceSlot* FindKeyboardSlot(int index) noexcept;
    DeviceSlot* FindPadSlot(int index) noexcept;
    void ApplyDefaultBindings(int kind, int index);
    void FindSteamInputIndex(int index);
    std::u16string MakeSteamInputName(int padSlot);

    void LoadData();
    void SaveData();
    int ApplyLoadedData();
    // The records of the buffer (after the tag, when present); a damaged file
    // gives none and a log line.
    // The records of the loaded file; a damaged file gives none.
    void ReadBufferRecords(KeyValueMap& map);
    void ReportDamagedFile(const std::string& fault);
    void Scramble(bool force);
    void StepRequest();
    void ReportUnreadableFile();
    void RunMenuIconsListeners();

    mutable std::mutex m_Mutex;
    SaveScrambler m_Scrambler;
    ControllerTypeQuery* m_TypeQuery;
    std::vector<std::uint8_t> m_FileBuffer;
    std::int32_t m_FileSize = 0;
    bool m_FlgBusy = false;
    int m_Step = kStepIdle;
    bool m_FlgFileRead = false;
    bool m_FlgDamageReported = false;
    // The stored file exists but cannot be read; never cleared in a run.
    bool m_FlgUnreadable = false;
    std::array<DeviceSlot, kSlotCount> m_KeyboardSlots;
    std::array<DeviceSlot, kSlotCount> m_PadSlots;
    bool m_FlgMenuIconsUpdatePending = false;
    std::vector<MenuIconsListener> m_MenuIconsListeners;
};

} // namespace application
