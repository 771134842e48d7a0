/*
 * Turns a movie path into a complete MovieDef on the calling thread. The outermost CreateMovie
 * opens a thread-local session, and LoadFile reads the text and hands it to MovieReader, whose
 * import callback re-enters CreateMovie and so goes through LoadImport. The session carries the
 * cycle check, the files already read and the budget across that recursion. Once a file is parsed,
 * its images and fonts are loaded and attached to the definition. States are fetched under m_Mutex
 * as counted references, so another thread may replace them during a load.
 */
#include "middleware/uikit/Loader.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "middleware/uikit/ExternalInterface.h"
#include "middleware/uikit/FontFallback.h"
#include "middleware/uikit/FontLib.h"
#include "middleware/uikit/ImageLoader.h"
#include "middleware/uikit/KitImage.h"
#include "middleware/uikit/Log.h"
#include "middleware/uikit/MovieReader.h"
#include "middleware/uikit/Renderer.h"
#include "middleware/uikit/Translator.h"
#include "middleware/uikit/UrlBuilder.h"

namespace middleware::uikit {

namespace {

// One load on this thread: the movie asked for and every import it reaches.
struct LoadSession {
    // The movies being read, outermost first: an import of one of them is a
    // cycle.
    std::vector<std::string> m_Loading;
    // Every file read so far (null when it could not be loaded): each
    // distinct import is read once per load however often it is named.
    std::map<std::string, halde::HdRefCountablePtr<MovieDef>> m_Read;
    // Handed to the reader of every file in the load, so imports draw on the same budget as the
    // movie that names them.
    MovieReader::LoadBudget m_Budget;
};

// Non-null only while a CreateMovie runs on this thread; being per thread, parallel loads share no
// session and need no lock for it.
thread_local LoadSession* t_Session = nullptr;

// A path without "." segments, empty segments or a name followed by "..",
// so that one file has one name in the cycle check and the session.
std::string NormalisePath(const std::string& path)
{
    if (path.find("://") != std::string::npos) return path;
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The test is <= so that a last segment ending at path.size() is still handled; start then
    // becomes size + 1 and the loop ends.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string segment = path.substr(start, slash - start);
        // For "a/./b/../c" the list grows to a, b, drops b at "..", and ends as "a/c". A leading
        // ".." has nothing to cancel and is kept, so "../x" stays "../x".
        if (segment == ".." && !segments.empty() && segments.back() != "..") {
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string normal = !path.empty() && path[0] == '/' ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) normal += (i ? "/" : "") + segments[i];
    return normal;
}

// Image and font files are read whole up to this size, far above any PNG
// or JPEG of a 2048 x 2048 image and most fonts.
constexpr std::size_t kMaxImageFileSize = 32u << 20;

bool ReadWholeFile(File& file, std::vector<std::uint8_t>& bytes)
{
    if (!file.IsValid()) return false;
    bytes.clear();
    std::uint8_t buffer[16384];
    // A file of exactly kMaxImageFileSize bytes gets one more pass, reads 0 and succeeds; a single
    // byte more ends the loop and fails.
    while (bytes.size() <= kMaxImageFileSize) {
        const std::int32_t read = file.Read(buffer, static_cast<std::int32_t>(sizeof buffer));
        if (read < 0) return false;
        if (read == 0) return true;
        // The count is capped at the buffer's size, so a File that reports more than was asked for
        // cannot make the copy run past it.
        bytes.insert(bytes.end(), buffer, buffer + std::min<std::size_t>(static_cast<std::size_t>(read), sizeof buffer));
    }
    return false;
}

void CollectImageFiles(const DisplayDef& def, std::vector<const DisplayDef*>& bitmaps)
{
    // Bitmaps that name a url or an export have no m_File and are passed over. The pointers
    // collected are borrowed from the tree and hold only while it lives.
    if (def.m_Kind == DisplayDef::kBitmap && !def.m_File.empty()) bitmaps.push_back(&def);
    for (const auto& child : def.m_Children) CollectImageFiles(*child, bitmaps);
}

} // namespace

Loader::Loader(halde::HdRefCountablePtr<FileOpener> opener, halde::HdRefCountablePtr<ZlibSupport> zlib,
               halde::HdRefCountablePtr<JpegSupport> jpeg)
    : m_Jpeg(std::move(jpeg))
{
    // A null opener or zlib counts as a removal in SetState and leaves no entry behind.
    SetState(kStateFileOpener, std::move(opener));
    SetState(kStateZlibSupport, std::move(zlib));
    SetState(kStateFontCacheManager, halde::MakeRefCounted<FontCacheManager>());
}

void Loader::SetState(int kind, halde::HdRefCountablePtr<State> state)
{
    if (state && state->GetStateKind() != kind) return;
    // Declared before the lock guard so that it is destroyed after it: a state whose destructor
    // calls back into the loader would otherwise deadlock.
    halde::HdRefCountablePtr<State> previous;
    std::lock_guard lock(m_Mutex);
    auto& slot = m_States[kind];
    // The previous state is released outside the lock.
    previous = std::exchange(slot, std::move(state));
    // Replacing a state keeps its kind's place in the order; removing it and setting it again
    // moves the kind to the end.
    if (slot && std::find(m_StateOrder.begin(), m_StateOrder.end(), kind) == m_StateOrder.end()) {
        m_StateOrder.push_back(kind);
    }
    if (!slot) {
        m_States.erase(kind);
        m_StateOrder.erase(std::remove(m_StateOrder.begin(), m_StateOrder.end(), kind), m_StateOrder.end());
    }
}

halde::HdRefCountablePtr<State> Loader::GetStateAddRef(int kind) const
{
    std::lock_guard lock(m_Mutex);
    const auto found = m_States.find(kind);
    // The reference is copied while the lock is held, so the state outlives a SetState that
    // replaces it right after.
    return found == m_States.end() ? nullptr : found->second;
}

std::vector<int> Loader::GetStateKinds() const
{
    std::lock_guard lock(m_Mutex);
    return m_StateOrder;
}

bool Loader::ReadMovieFile(File& file, std::string& text, std::string& reason)
{
    if (!file.IsValid()) {
        reason = "cannot be opened";
        return false;
    }
    // The reported length is not trusted: at most one byte past the limit
    // is read, which tells a file that is too large.
    constexpr std::size_t kReadLimit = MovieReader::kMaxFileSize + 1;
    text.clear();
    std::uint8_t buffer[16384];
    while (text.size() < kReadLimit) {
        const std::size_t want = std::min(sizeof buffer, kReadLimit - text.size());
        const std::int32_t read = file.Read(buffer, static_cast<std::int32_t>(want));
        if (read < 0) {
            reason = "cannot be read";
            return false;
        }
        if (read == 0) break;
        // The count is clamped to what was asked for, which keeps text within kReadLimit and the
        // copy within the buffer.
        text.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(std::min<std::int32_t>(read, static_cast<std::int32_t>(want))));
    }
    return true;
}

MovieDef::BitmapImages Loader::DecodeBitmapImages(const MovieData& data, FileOpener& opener, Log* log, bool keep)
{
    std::vector<const DisplayDef*> bitmaps;
    CollectImageFiles(*data.m_Root, bitmaps);
    // Exported bitmaps are owned by m_Exports, apart from the root's tree, and need their own
    // walk.
    for (const auto& [name, bitmap] : data.m_Exports) CollectImageFiles(*bitmap, bitmaps);
    MovieDef::BitmapImages images;
    // Bitmaps of one file share its image.
    std::map<std::string, halde::HdRefCountablePtr<ImageInfo>> byFile;
    std::vector<std::uint8_t> bytes;
    for (const DisplayDef* bitmap : bitmaps) {
        // fresh is false for a second bitmap of the same file. A failed file keeps its null slot,
        // so it is neither opened nor logged again in this call.
        auto [slot, fresh] = byFile.try_emplace(bitmap->m_File);
        if (fresh) {
            const halde::HdRefCountablePtr<File> file = opener.OpenFile(bitmap->m_File);
            if (file && ReadWholeFile(*file, bytes)) slot->second = KitImage::Decode(bytes.data(), bytes.size(), keep);
            if (!slot->second && log) {
                log->LogMessage(kLogGeneralError,
                                "movie %s: image %s cannot be read as PNG or JPEG of at most %d pixels a side",
                                data.m_Path.c_str(), bitmap->m_File.c_str(), KitImage::kMaxSide);
            }
        }
        if (slot->second) images.emplace(bitmap, slot->second);
    }
    return images;
}

MovieDef::FontFaces Loader::LoadFontFaces(const MovieData& data, FileOpener& opener, Log* log)
{
    MovieDef::FontFaces faces;
    std::vector<const MovieFont*> failed;
    std::vector<std::string> reasons;
    std::vector<std::uint8_t> bytes;
    for (const MovieFont& font : data.m_Fonts) {
        const halde::HdRefCountablePtr<File> file = opener.OpenFile(font.m_File);
        std::string reason = "cannot be read";
        halde::HdRefCountablePtr<FontFace> face;
        if (file && ReadWholeFile(*file, bytes)) face = FontFace::Load(std::move(bytes), reason, font.m_File);
        // Load may have taken the buffer's contents, and a moved-from vector has no specified
        // contents; clearing makes it known to be empty for the next font.
        bytes.clear();
        if (face) {
            faces[font.m_Name] = std::move(face);
        } else {
            failed.push_back(&font);
            reasons.push_back(reason);
        }
    }
    // A font that cannot be loaded is drawn in another face of the movie
    // that loaded, else in the system's sans-serif face: its texts still
    // show, and the file is named once for the process.
    const halde::HdRefCountablePtr<FontFace> sibling = faces.empty() ? nullptr : faces.begin()->second;
    for (std::size_t i = 0; i < failed.size(); ++i) {
        const MovieFont& font = *failed[i];
        halde::HdRefCountablePtr<FontFace> standIn = sibling;
        const char* standInName = "another face of the movie";
        if (!standIn) {
            standIn = FontFallback::GetInstance().GetDefaultFace();
            standInName = "the system's sans-serif face";
        }
        // The order matters: without a log the file is not noted, so a later load that has one
        // still reports it.
        if (log && NoteFailedFontFile(font.m_File)) {
            log->LogMessage(kLogLoadError, "font file %s (%s of movie %s) %s: its text is drawn in %s",
                            font.m_File.c_str(), font.m_Name.c_str(), data.m_Path.c_str(), reasons[i].c_str(),
                            standIn ? standInName : "no face, and does not show");
        }
        if (standIn) faces[font.m_Name] = standIn;
    }
    return faces;
}

// A broken font shared by many movies is reported once.
bool Loader::NoteFailedFontFile(const std::string& file)
{
    std::lock_guard lock(m_FailedFontFilesMutex);
    // Testing and recording are one insert under the lock, so of two threads failing on the same
    // file just one logs it.
    return m_FailedFontFiles.insert(file).second;
}

halde::HdRefCountablePtr<MovieDef> Loader::CreateMovie(const std::string& path, unsigned loadFlags)
{
    // The file is opened and named by the path given; the load knows it by
    // its normal form.
    const std::string key = NormalisePath(path);
    // A session already on this thread means the call comes from within a running load, so it is
    // treated as an import.
    if (t_Session) return LoadImport(path, key, loadFlags);
    LoadSession session;
    t_Session = &session;
    // Clears the pointer on every way out, exceptions included. It is declared after session and
    // so runs before session is destroyed, leaving no dangling t_Session.
    struct EndSession {
        ~EndSession() { t_Session = nullptr; }
    } end;
    return LoadFile(path, key, loadFlags);
}

halde::HdRefCountablePtr<MovieDef> Loader::LoadImport(const std::string& path, const std::string& key,
                                                      unsigned loadFlags)
{
    LoadSession& session = *t_Session;
    const auto read = session.m_Read.find(key);
    // A null entry is returned as well: an import that failed once is not tried or logged again in
    // this load.
    if (read != session.m_Read.end()) return read->second;
    const halde::HdRefCountablePtr<Log> log = GetState<Log>();
    // If a imports b and b imports a, m_Loading holds a, b when a is asked for again, and the
    // second a is refused.
    if (std::find(session.m_Loading.begin(), session.m_Loading.end(), key) != session.m_Loading.end()) {
        MovieReader::LogBadFile(log.Get(), path, "imports", "import cycle");
        return nullptr;
    }
    // No key is in both containers, as one enters m_Read only after leaving m_Loading, so the sum
    // counts distinct files, failed ones included. At the 64 of the message, the main movie being
    // read plus 63 finished imports refuses the next new file.
    if (session.m_Read.size() + session.m_Loading.size() >= static_cast<std::size_t>(MovieReader::kMaxMoviesPerLoad)) {
        MovieReader::LogBadFile(log.Get(), path, "imports", "more than 64 movie files in one load");
        return nullptr;
    }
    halde::HdRefCountablePtr<MovieDef> def = LoadFile(path, key, loadFlags);
    session.m_Read[key] = def;
    return def;
}

halde::HdRefCountablePtr<MovieDef> Loader::LoadFile(const std::string& path, const std::string& key,
                                                    unsigned loadFlags)
{
    LoadSession& session = *t_Session;
    // Sampled before any reading so that a CancelLoading during the load shows: with 3 here and 4
    // at the check after parsing, the result is null. An import begun after the cancel samples 4
    // and may finish, but the movie around it still gives null.
    const unsigned cancelCount = m_CancelCount.load(std::memory_order_acquire);
    const halde::HdRefCountablePtr<Log> log = GetState<Log>();
    const halde::HdRefCountablePtr<FileOpener> opener = GetFileOpener();
    const halde::HdRefCountablePtr<File> file = opener ? opener->OpenFile(path) : nullptr;
    std::string text;
    std::string reason = "no file opener";
    if (!file || !ReadMovieFile(*file, text, reason)) {
        MovieReader::LogBadFile(log.Get(), path, "file", reason);
        return nullptr;
    }
    halde::HdRefCountablePtr<UrlBuilder> urlBuilder = GetState<UrlBuilder>();
    if (!urlBuilder) urlBuilder = halde::MakeRefCounted<UrlBuilder>();
    MovieReader reader(
        path, log.Get(), urlBuilder.Get(),
        [this, loadFlags](const std::string& importPath) { return CreateMovie(importPath, loadFlags); },
        &session.m_Budget);
    session.m_Loading.push_back(key);
    std::unique_ptr<MovieData> data = reader.Read(text);
    session.m_Loading.pop_back();
    if (!data || m_CancelCount.load(std::memory_order_acquire) != cancelCount) return nullptr;
    // Takes the states as they are set now; one that is not set stays null here.
    MovieDef::Services services;
    services.m_Log = log;
    services.m_ImageLoader = GetState<ImageLoader>();
    services.m_Translator = GetState<Translator>();
    services.m_RenderConfig = GetState<RenderConfig>();
    services.m_FontLib = GetState<FontLib>();
    services.m_FontMap = GetState<FontMap>();
    services.m_FontCache = GetState<FontCacheManager>();
    // Images and fonts are read before data is moved into the definition, as data is null
    // afterwards. Moving the unique_ptr leaves the nodes at their addresses, so the DisplayDef
    // pointers that key images still match.
    MovieDef::BitmapImages images = DecodeBitmapImages(*data, *opener, log.Get(), (loadFlags & kLoadKeepBindData) != 0);
    MovieDef::FontFaces faces = LoadFontFaces(*data, *opener, log.Get());
    auto def = halde::MakeRefCounted<MovieDef>(std::move(data), loadFlags, std::move(services));
    def->SetBitmapImages(std::move(images));
    def->SetFontFaces(std::move(faces));
    return def;
}

} // namespace middleware::uikit
