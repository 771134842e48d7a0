#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/RendererHook.h"

namespace middleware::client {
class ClientStorage;
}

namespace application {

class Renderer;
class SaveFileList;
class SaveScrambler;

// Saves, loads, deletes and lists the files the program keeps in the user's
// remote storage, one request at a time. A load or save is accepted only
// while no request is pending; the pending request advances one step at
// every end of frame (hook list 5):
//   load:    read (1) -> finish (6) -> release (7) -> done (8) -> idle
//   save:    written when accepted (2) -> finish -> release -> done -> idle
//   listing: listed when accepted (4) -> finish -> release -> done -> idle
// Callers poll IsBusy and then read the result.
//
// Stored names are the folder word "TARN" followed by a name that begins
// with a backslash ("\profile.dat", "\progress.bin", "\REPLAY00.INF"). The
// client storage treats "\" and "/" alike as folder separators, so
// "TARN\profile.dat" is the file TARN/profile.dat under the storage folder;
// it refuses absolute names and "." or ".." components.
//
// Saved buffers are scrambled in place (the caller's buffer stays scrambled);
// loaded buffers are unscrambled in place after a complete read.
//
// Results: every accepted load and save gets a request id, and its result is
// kept with that id, so a request refused while another is pending (answered
// false at once) never changes the pending request's result. GetLastResult
// is what a caller that follows the request contract reads (the scripts'
// storage status): an accepted request sets it to success and then to its
// own result, and a refusal sets it to kStorageResultBusy, which the pending
// request's outcome does not overwrite. So a caller whose request was
// refused never reads the other request's success as its own: a refused
// "GameProgressLoad" can never have its empty buffer applied and saved over
// the good file.
//
// Threads: the game thread; at start-up the main thread, before the game
// thread runs (FinishRequestNow). No lock.
class ContentsStorage final : public RendererHook {
public:
    static constexpr char kPathPrefix[] = "TARN";

    enum Step : int {
        kStepIdle = 0,
        kStepLoad = 1,
        kStepSave = 2,
        kStepEnumerate = 4,
        kStepFinish = 6,
        kStepRelease = 7,
        kStepDone = 8,
    };

    using RequestId = std::uint32_t;
    static constexpr RequestId kNoRequest = 0;
    enum class RequestState { kPending, kDone, kUnknown };

    // The program's storage on the program's Renderer and client.
    static ContentsStorage& GetInstance();

    // Joins the renderer's hook list 5.
    ContentsStorage(Renderer& renderer, middleware::client::ClientStorage& storage, const SaveScrambler& scrambler);

    // Scrambles and writes size bytes of buffer as prefix + name at once.
    // False when refused; id (when given) receives the request's id, or
    // kNoRequest when refused. The title is not used.
    bool RequestSave(std::string_view name, std::string_view title, std::uint8_t* buffer, std::uint32_t size,
                     RequestId* id = nullptr);
    // Reads prefix + name into buffer at the next step. The file must have
    // exactly size bytes. The buffer must live until the request is done.
    bool RequestLoad(std::string_view name, std::uint8_t* buffer, std::uint32_t size, RequestId* id = nullptr);
    // Deletes prefix + name at once; false when refused or when the file
    // could not be deleted (then the last result is kStorageResultFailed).
    bool DeleteContents(std::string_view name);
    // Appends every stored file to list at once (names as the client storage
    // spells them, "/" between folders), then finishes over the next frames.
    // The directory and pattern select nothing; every name is listed.
    bool RequestEnumerate(std::string_view directory, SaveFileList& list, std::string_view pattern);

    // Whether prefix + name is stored (any size). At once; any state.
    bool IsStored(std::string_view name) const;
    // Why prefix + name cannot be read ("Permission denied"); empty when it
    // can be read or is missing. At once; any state.
    std::string FindReadFault(std::string_view name) const;
    // Keeps a copy of prefix + name, a file found damaged, as prefix + name
    // + ".damaged" (replacing an older copy), before defaults are written
    // over it. At once; false when there is nothing to copy or the copy
    // fails (for example a file of more than kMaxDamagedCopySize bytes).
    bool KeepDamagedCopy(std::string_view name) const;
    // prefix + name with "/" between folders, as messages show it
    // ("TARN/profile.dat").
    std::string GetShownPath(std::string_view name) const;

    static constexpr char kDamagedSuffix[] = ".damaged";
    static constexpr std::int32_t kMaxDamagedCopySize = 16 * 1024 * 1024;

    // Operations of other platforms' storage devices: nothing to do here.
    bool DeleteSaveData(std::string_view /*name*/) const noexcept { return true; }
    bool InstallContents(std::string_view /*name*/) const noexcept { return true; }
    bool SaveContentsInfo() const noexcept { return true; }
    void CloseDialog() const noexcept {}
    std::uint32_t GetInstallSize() const noexcept { return 0; }

    // One step of the pending request (the code is not looked at).
    void OnRendererEvent(int code) override;
    // Runs the pending request's remaining steps now, leaving the storage
    // idle: the start-up preload reads the profile before any frame runs.
    void FinishRequestNow();

    bool IsBusy() const noexcept { return m_FlgBusy; }
    bool IsIOPending() const noexcept { return m_FlgIOPending; }
    int GetStep() const noexcept { return m_Step; }
    std::int32_t GetLastResult() const noexcept { return m_LastResult; }
    // The result of an accepted request: kPending while it runs, kDone with
    // its result once done, kUnknown for ids that are not among the last few
    // requests.
    RequestState GetRequestResult(RequestId id, std::int32_t& result) const noexcept;

private:
    struct CompletedRequest {
        RequestId m_Id = kNoRequest;
        std::int32_t m_Result = 0;
    };
    static constexpr std::size_t kCompletedHistory = 8;

    bool IsIdle() const noexcept { return !m_FlgBusy && m_Step == kStepIdle; }
    void Refuse(const char* operation, std::string_view name);
    // The pending request's result; also the last result unless a request
    // was refused since it was accepted.
    void SetRequestResult(std::int32_t result);
    RequestId BeginRequest(std::string_view name, std::uint8_t* buffer, std::uint32_t size, Step step);
    std::string MakePath() const;
    void LoadData();
    void SaveData();
    void Enumerate();
    void Scramble(bool saving);
    // Ends the request: busy and I/O pending false, buffer, size and name
    // cleared, step 0; the result is kept with the request's id.
    void ClearRequest();

    middleware::client::ClientStorage& m_Storage;
    const SaveScrambler& m_Scrambler;
    bool m_FlgBusy = false;
    std::int32_t m_LastResult = 0;
    std::int32_t m_RequestResult = 0;
    bool m_FlgRefusedSinceAccepted = false;
    std::string m_PathPrefix = kPathPrefix;
    std::string m_Pattern;
    SaveFileList* m_List = nullptr;
    std::uint8_t* m_Buffer = nullptr;
    std::uint32_t m_Size = 0;
    std::string m_Name;
    int m_Step = kStepIdle;
    bool m_FlgIOPending = false;
    RequestId m_RequestId = kNoRequest;
    RequestId m_LastRequestId = kNoRequest;
    std::array<CompletedRequest, kCompletedHistory> m_Completed{};
    std::size_t m_NextCompleted = 0;
};

// The gates through which the progress record and the replays are saved and
// loaded: they pass the request on only while automatic saving is on
// (CoinIndicator). They answer the accepted request's id, or kNoRequest when
// nothing was accepted (refused, or automatic saving off; id receives the
// same); callers read the request's result through the id, or the storage's
// busy flag and last result, which then names the refusal.
ContentsStorage::RequestId SaveToStorage(std::uint8_t* buffer, std::uint32_t size, std::string_view name,
                                         std::string_view title, ContentsStorage::RequestId* id = nullptr);
ContentsStorage::RequestId LoadFromStorage(std::uint8_t* buffer, std::uint32_t size, std::string_view name,
                                           ContentsStorage::RequestId* id = nullptr);

} // namespace application
