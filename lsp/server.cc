// SPDX-License-Identifier: MIT
#include "lsp/server.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <numeric>
#include <unordered_map>

#include "lsp/files.h"
#include "lsp/language.h"
#include "lsp/uri.h"
#include "textio/os.h"
#include "tv2bk/convert_line.h"
#include "tv2bk/file_scan.h"
#include "tv2bk/line_analysis.h"

#ifndef TV2BK_VERSION
#error "TV2BK_VERSION must name the project version"
#endif

namespace tv2bk::lsp {
namespace {

// Runs a Language Server Protocol session for .tav sources: it keeps the texts that editors have
// open and an index for each workspace folder, and answers queries from them. Server::HandleBatch
// hands the messages to Impl::Batch, which analyses pending edits, publishes changed diagnostics
// and dispatches each message to its handler; replies leave through the send callback. A file is
// addressed by a project number and a file number, and index updates mark files in the project's
// dirty set, which PublishDirty drains. Initialize must come first, as it settles the position
// unit the scans use; the folders are scanned at the initialized notification. Tick adds polling,
// a watch on the client's process and delayed encoding warnings.
constexpr std::string_view kServerName = "tv2bk-lsp";
constexpr std::string_view kSource = "tv2bk-check";
// A line longer than this gets no completions, and in ForEachPiece a piece that fills it is taken
// to be continued by the next one.
constexpr int kLineCapacity = kShortStringCapacity;
constexpr int kSyncIncremental = 2;
constexpr int kSeverityInformation = 3;
constexpr int kCompletionKindReference = 18;
constexpr size_t kMaxCompletions = 100;
constexpr size_t kNothingSent = 0;  // the hash of no diagnostics at all
constexpr int kSymbolKindNamespace = 3;
constexpr int kSymbolKindString = 15;
constexpr int kHighlightText = 1;
constexpr int kMessageWarning = 2;
// The protocol's tag that lets a client fade the marked text; DiagnosticJson puts it on what the
// line limit drops.
constexpr int kTagUnnecessary = 1;
// Must equal the code the index gives to a diagnostic about cut text, as DiagnosticJson compares
// the two strings.
constexpr std::string_view kCutOffCode = "cut-off";
constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
// The command a quick fix for line ends or a byte order mark runs: it shows its text.
constexpr std::string_view kExplainCommand = "tv2bk.explain";
// The semantic token types, in the legend's order.
constexpr const char* kTokenTypes[] = {"namespace", "type",   "function", "variable",
                                       "operator",  "string", "comment"};
// These numbers are positions in kTokenTypes and go to the client as they are, so a new order
// there must be matched here: 2 is sent for a reference and reads as "function" through the
// legend.
constexpr int kTokenHeader = 0;
constexpr int kTokenHeading = 1;
constexpr int kTokenReference = 2;  // one that names a topic
constexpr int kTokenDangling = 3;   // one that names none
constexpr int kTokenLoneTilde = 4;
constexpr int kTokenReplaced = 5;  // "{" and "}", written as F3h and F2h
constexpr int kTokenCut = 6;       // what the limit of 255 cuts off
// Which editor setting saves a source in the encoding the project expects, for the message
// shown when the editor decoded a file differently.
constexpr std::string_view kEncodingAdvice =
    "set the editor's encoding for *.tav files (VS Code \"files.encoding\": \"cp437\"; Vim and "
    "Neovim \":e ++enc=cp437\"; Emacs \"C-x RET r cp437-dos\")";

// Both numbers are sent as they stand, so they must already count from 0, the character in the
// unit agreed with the client.
Json PositionJson(const Position& p) {
  Json json;
  json.Set("line", p.line);
  json.Set("character", p.character);
  return json;
}

Json RangeJson(const Range& r) {
  Json json;
  json.Set("start", PositionJson(r.start));
  json.Set("end", PositionJson(r.end));
  return json;
}

// Returns nothing for a missing, negative or oversized number, so that callers can tell a bad
// position from 0:0 and the casts cannot wrap: a line of 4294967296 is refused rather than turned
// into 0.
std::optional<Position> PositionOf(const Json* json) {
  if (json == nullptr) return std::nullopt;
  const auto line = json->IntAt("line");
  const auto character = json->IntAt("character");
  if (!line || !character || *line < 0 || *character < 0 || *line > UINT32_MAX ||
      *character > UINT32_MAX) {
    return std::nullopt;
  }
  return Position{static_cast<uint32_t>(*line), static_cast<uint32_t>(*character)};
}

// Both ends must parse; whether the start comes before the end is not checked here.
std::optional<Range> RangeOfJson(const Json* json) {
  if (json == nullptr) return std::nullopt;
  const auto start = PositionOf(json->Get("start"));
  const auto end = PositionOf(json->Get("end"));
  if (!start || !end) return std::nullopt;
  return Range{*start, *end};
}

Json Location(const std::string& uri, const Range& range) {
  Json json;
  json.Set("uri", uri);
  json.Set("range", RangeJson(range));
  return json;
}

// An error thrown by a handler for a request of the wrong shape, answered with its code.
struct RequestError {
  int code;
  std::string message;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct Server::Impl {
  // One workspace folder, or one file outside them all. Documents refer to it by its position in
  // Impl::projects, and its files go by the numbers that its index hands out.
  struct Project {
    std::string root;  // a path; empty for the files outside every workspace folder
    // Kept in the client's spelling with trailing slashes cut, because UriOf builds the URIs of
    // files that are not open on it.
    std::string root_uri;
    ProjectIndex index;
    // The diagnostics last sent for each file, and the files to judge again.
    // What was last sent for each file, as the hash of its diagnostics (kNothingSent for
    // none): enough to send only what changed, without keeping every diagnostic twice.
    std::map<int, size_t> published;
    // A set, so that a file touched by several edits of a batch is judged once when PublishDirty
    // runs.
    std::set<int> dirty;
    std::map<std::string, OsEntryStatus> seen;  // for polling: each source's metadata
  };
  // A text that an editor holds. While it is open it stands in the index in place of the file on
  // disk; DidClose hands the file back to the disk.
  struct Document {
    std::string uri;
    std::string path;
    // Holds the editor's text as well as the bytes a save would write, so handlers convert offsets
    // and positions through it.
    SourceText text;
    int64_t version = 0;
    // A position in Impl::projects. It stays valid because RemoveFolder empties a project in place
    // and erases none.
    int project = -1;
    int file = -1;
    // False while the index still holds the facts of an older text. FindDocument and
    // AnalysePending bring it up to date, so several edits in a row cost one scan.
    bool analysed = false;
    // Set when no encoding turned the text back into the file's bytes; Analyse then adds a warning
    // at the top of the file.
    bool encoding_mismatch = false;
    // The mismatch is told once, kMismatchGrace after it was found: an editor that saved while
    // the server was busy opens with the text it read but the disk already holds its save, and
    // the didSave behind the open clears the mismatch meanwhile.
    bool mismatch_told = false;
    // The start of the waiting time in TellMismatches, set anew each time DetectEncoding finds no
    // match.
    std::chrono::steady_clock::time_point mismatch_found{};
  };

  Impl(Send send_to, Log log_to) : send(std::move(send_to)), log(std::move(log_to)) {}

  Send send;
  Log log;
  bool initialized = false;
  bool shutdown = false;
  // The unit of the columns exchanged with the client. The facts store ranges in it, so it must be
  // settled before the first scan.
  PositionUnit unit = PositionUnit::kUtf16;
  // Without it the notes of a diagnostic are sent as diagnostics of their own, see
  // DiagnosticsJson.
  bool related_information = false;
  // True when the client fetches diagnostics itself; PublishDirty then sends refresh requests in
  // place of diagnostics.
  bool pull_diagnostics = false;
  bool watch_registration = false;
  bool configuration_request = false;
  bool markdown = true;
  bool create_files = false;  // the client's workspace edits can create files
  std::optional<uint32_t> client_process;
  // Empty until a setting names one, and until then DefaultEncoding falls back to code page 437.
  // The line ends below work the same way with CR LF.
  std::optional<Encoding> encoding_setting;
  std::optional<LineEnds> eol_setting;
  // Entries are appended and never erased or reordered, because documents store positions in this
  // vector. They are held by pointer so that a reference to a Project survives the vector's
  // growth.
  std::vector<std::unique_ptr<Project>> projects;
  // The key is the URI exactly as the client sent it at didOpen; later messages are looked up by
  // that same string, without normalising it.
  std::map<std::string, Document> documents;  // by URI
  int64_t next_request_id = 1;
  // True when the client cannot register file watching; Tick then compares the folders with the
  // disk.
  bool polling = false;
  std::chrono::steady_clock::time_point last_poll{};
  // Points at the Server's exit code. It must be set before the first batch, since Batch reads
  // through it after each message.
  std::optional<int>* exit_code = nullptr;

  // ---- output
  void Respond(const Json& id, Json result) const {
    Json message;
    message.Set("jsonrpc", "2.0");
    message.Set("id", id);
    message.Set("result", std::move(result));
    send(message);
  }
  // A null Json as the id answers a message whose own id could not be read, as JSON-RPC asks.
  void RespondError(const Json& id, int code, std::string_view text) const {
    Json error;
    error.Set("code", code);
    error.Set("message", text);
    Json message;
    message.Set("jsonrpc", "2.0");
    message.Set("id", id);
    message.Set("error", std::move(error));
    send(message);
  }
  void Notify(std::string_view method, Json params) const {
    Json message;
    message.Set("jsonrpc", "2.0");
    message.Set("method", method);
    message.Set("params", std::move(params));
    send(message);
  }
  // The prefix and the running number give each request of the session an id of its own. Replies
  // are not matched by that id: Response goes by the shape of the result.
  void Request(std::string_view method, Json params) {
    Json message;
    message.Set("jsonrpc", "2.0");
    message.Set("id", "tv2bk-" + std::to_string(next_request_id++));
    message.Set("method", method);
    message.Set("params", std::move(params));
    send(message);
  }
  void ShowMessage(int type, std::string text) const {
    Json params;
    params.Set("type", type);
    params.Set("message", std::move(text));
    Notify("window/showMessage", std::move(params));
  }

  Encoding DefaultEncoding() const { return encoding_setting.value_or(Encoding::kCp437); }
  LineEnds DefaultEol() const { return eol_setting.value_or(LineEnds::kCrLf); }

  // ---- projects and files
  int ProjectFor(const std::string& path) {
    // The longest matching root wins: with the folders /w and /w/sub, the file /w/sub/x.tav
    // belongs to the second.
    int best = -1;
    size_t best_length = 0;
    for (size_t i = 0; i < projects.size(); ++i) {
      const std::string& root = projects[i]->root;
      if (root.empty()) continue;
      // The character after the root must be a slash, or the folder /w would claim /way/x.tav.
      if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
          path[root.size()] == '/' && root.size() > best_length) {
        best = static_cast<int>(i);
        best_length = root.size();
      }
    }
    if (best >= 0) return best;
    // A file outside every folder is a project of its own.
    for (size_t i = 0; i < projects.size(); ++i) {
      // A file opened again finds the project that already knows its path, rather than getting
      // another one.
      if (projects[i]->root.empty() && projects[i]->index.FindFile(path))
        return static_cast<int>(i);
    }
    // The root stays empty, so the index of this project holds full paths and RelativePath hands
    // the path back unchanged.
    auto project = std::make_unique<Project>();
    projects.push_back(std::move(project));
    return static_cast<int>(projects.size()) - 1;
  }
  // Expects a path that ProjectFor matched to this project. The + 1 skips the slash after the
  // root: /w and /w/a/x.tav give a/x.tav.
  static std::string RelativePath(const Project& project, const std::string& path) {
    if (project.root.empty()) return path;
    return path.substr(project.root.size() + 1);
  }
  static std::string FullPath(const Project& project, int file) {
    const std::string relative(project.index.Path(file));
    return project.root.empty() ? relative : project.root + "/" + relative;
  }
  // An open document keeps the URI the client gave it: the same path can be escaped in more than
  // one way, and a client may take another spelling for another file. For the rest the URI is
  // built from the folder's URI or the full path.
  std::string UriOf(const Project& project, int file) const {
    const std::string full = FullPath(project, file);
    for (const auto& [uri, doc] : documents) {
      if (doc.path == full) return uri;
    }
    if (project.root.empty()) return UriOfPath(full);
    return project.root_uri + "/" + EncodeUriPath(project.index.Path(file));
  }
  // Compares full paths rather than URIs, so the spelling of the URI does not matter. The pointer
  // is good until the document is closed.
  const Document* OpenDocument(const Project& project, int file) const {
    const std::string full = FullPath(project, file);
    for (const auto& [uri, doc] : documents) {
      if (doc.path == full) return &doc;
    }
    return nullptr;
  }

  // Adds a workspace folder as a project; false when it is one already or names no path.
  bool AddFolder(const std::string& uri) {
    const std::optional<std::string> path = PathOfUri(uri);
    if (!path) {
      log("workspace folder " + uri + " is no file: URI; left out");
      return false;
    }
    // ProjectFor and RelativePath count on a root without a slash at its end. Trimming also makes
    // /w/ and /w the same project, so the second is refused as known.
    std::string root = *path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (std::any_of(projects.begin(), projects.end(),
                    [&root](const auto& p) { return p->root == root; })) {
      return false;
    }
    auto project = std::make_unique<Project>();
    project->root = root;
    std::string root_uri = uri;
    while (!root_uri.empty() && root_uri.back() == '/') root_uri.pop_back();
    project->root_uri = root_uri;
    projects.push_back(std::move(project));
    return true;
  }

  // The client's view is cleared first and the project emptied after that, because UriOf still
  // needs the root and the index to name the files.
  void RemoveFolder(const std::string& uri) {
    const std::optional<std::string> path = PathOfUri(uri);
    if (!path) return;
    std::string root = *path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    for (const auto& project_ptr : projects) {
      Project& project = *project_ptr;
      if (project.root != root) continue;
      for (const auto& [file, sent] : project.published) {
        // Files whose last list was empty show nothing, so they need no message.
        if (sent != kNothingSent) PublishEmpty(UriOf(project, file));
      }
      // The root must not become empty either: an empty one marks a project for files outside the
      // folders, and ProjectFor could then pick this slot.
      project.root = "/\x01removed";  // keeps the numbers of later projects
      project.index = ProjectIndex();
      project.published.clear();
      project.dirty.clear();
      project.seen.clear();
    }
  }

  // Reads and indexes a source that no editor holds; `alone` when other files are not being
  // read along with it (which will all be judged).
  void IndexFromDisk(Project& project, int file, bool alone = true) const {
    const std::string full = FullPath(project, file);
    const std::optional<std::string> bytes = ReadWholeFile(full);
    if (!bytes) {
      // A file that cannot be read leaves the index, and the files RemoveFile returns are judged
      // again, since a name they refer to may be gone.
      for (int f : project.index.RemoveFile(file)) project.dirty.insert(f);
      ForgetPublished(project, file);
      return;
    }
    // The bytes do not tell their encoding and there is no editor text to compare them with, so
    // the setting decides how they are read.
    const SourceText text = SourceText::FromBytes(*bytes, DefaultEncoding());
    for (int f : project.index.SetFacts(file, ScanFacts(text, unit), alone))
      project.dirty.insert(f);
  }

  // Indexes a whole folder. Each file is added with alone set to false, and the whole project is
  // marked dirty at the end, when the names of all its files are known and references across files
  // can be judged.
  void ScanProject(Project& project) const {
    if (project.root.empty()) return;
    for (const std::string& relative : ListSources(project.root)) {
      const int file = project.index.AddFile(relative);
      const std::string full = project.root + "/" + relative;
      // The metadata is taken before the file is read, so that a write in between shows up as a
      // difference at the next poll.
      project.seen[relative] = StatFile(full);
      // The editor's text outranks the one on disk; its facts come from Analyse.
      if (OpenDocument(project, file) != nullptr) continue;
      IndexFromDisk(project, file, false);
    }
    for (const int file : project.index.Files()) project.dirty.insert(file);
  }

  // Drops the record and sends nothing. From then on PublishDirty treats the file as one for which
  // nothing was published.
  static void ForgetPublished(Project& project, int file) {
    const auto found = project.published.find(file);
    if (found == project.published.end()) return;
    project.published.erase(found);
  }

  // ---- documents
  void Analyse(Document& doc) {
    Project& project = *projects[doc.project];
    FileFacts facts = ScanFacts(doc.text, unit);
    // The warning enters as a report among the facts, so it travels with the file's other
    // diagnostics and is gone after the next Analyse once the mismatch is cleared.
    if (doc.encoding_mismatch) {
      Diagnostic d;
      d.severity = Severity::kWarning;
      d.text = "the editor decoded this file in another encoding than its bytes hold: " +
               std::string(kEncodingAdvice);
      d.offset = 0;
      facts.AddReport(std::move(d), {{0, 0}, {0, 0}});
    }
    // A topic added or removed here can settle or break references in other files, so SetFacts
    // returns each file to judge again, not just this one.
    const std::vector<int> affected = project.index.SetFacts(doc.file, std::move(facts));
    project.dirty.insert(affected.begin(), affected.end());
    doc.analysed = true;
  }

  // The common entry of the document requests. It throws when the URI is missing and returns null
  // for a document that is not open, which handlers answer with an empty result. Stale facts are
  // renewed first, so a handler can read index.Facts for the document's file.
  Document* FindDocument(const Json& params) {
    const Json* const uri = params.At({"textDocument", "uri"});
    if (uri == nullptr || !uri->String()) throw RequestError{kInvalidParams, "no textDocument.uri"};
    const auto found = documents.find(std::string(*uri->String()));
    if (found == documents.end()) return nullptr;
    if (!found->second.analysed) Analyse(found->second);
    return &found->second;
  }

  // The order matters: Analyse needs the text that DetectEncoding builds and the project and file
  // numbers, and it must work on the entry in the map, not on the local object.
  void DidOpen(const Json& params) {
    const Json* item = params.Get("textDocument");
    const auto uri = item != nullptr ? item->StringAt("uri") : std::nullopt;
    const auto text = item != nullptr ? item->StringAt("text") : std::nullopt;
    if (!uri || !text) throw RequestError{kInvalidParams, "didOpen without uri or text"};
    Document doc;
    doc.uri = std::string(*uri);
    doc.version = item->IntAt("version").value_or(0);
    // A URI that names no file, such as that of an unsaved buffer, serves as its own path.
    doc.path = PathOfUri(doc.uri).value_or(doc.uri);
    DetectEncoding(doc, std::string(*text));
    doc.project = ProjectFor(doc.path);
    Project& project = *projects[doc.project];
    doc.file = project.index.AddFile(RelativePath(project, doc.path));
    // The key is copied from doc.uri before the assignment moves doc away. Afterwards doc must not
    // be read, so the entry is looked up through *uri.
    documents[doc.uri] = std::move(doc);
    Analyse(documents[std::string(*uri)]);
  }

  // Which encoding and line ends the editor's text was decoded with: the one whose saving gives
  // the file's bytes back. On a tie the setting, else code page 437.
  void DetectEncoding(Document& doc, const std::string& text) const {
    const std::optional<std::string> bytes = ReadWholeFile(doc.path);
    // A buffer not yet on disk, or a file that cannot be read, gives nothing to compare with, so
    // the settings decide and no mismatch is noted.
    if (!bytes) {
      doc.text = SourceText::FromEditor(text, DefaultEncoding(), DefaultEol());
      return;
    }
    const LineEnds file_ends = LineEndsOf(*bytes, DefaultEol());
    // The setting first, then the others in their order.
    constexpr Encoding kAll[] = {Encoding::kCp437, Encoding::kLatin1, Encoding::kUtf8};
    // With Latin-1 set the order becomes Latin-1, code page 437, UTF-8. A text of plain ASCII has
    // the same bytes in each of them, so the first one tried, the setting, is taken.
    std::vector<Encoding> order{DefaultEncoding()};
    std::copy_if(std::begin(kAll), std::end(kAll), std::back_inserter(order),
                 [&order](Encoding e) { return e != order[0]; });
    for (const Encoding encoding : order) {
      // The line ends are tried as the editor sent them and then as the file has them, since an
      // editor may hold LF in its buffer and still write CR LF.
      for (const LineEnds ends : {LineEnds::kAsSent, file_ends}) {
        SourceText candidate = SourceText::FromEditor(text, encoding, ends);
        // The whole file must match: a single byte that differs sends the search on to the next
        // combination.
        if (candidate.saved() == *bytes) {
          doc.text = std::move(candidate);
          return;
        }
      }
    }
    // No encoding gives the bytes back. An editor that shows U+FFFD decoded them as UTF-8 and
    // saves UTF-8; otherwise the setting says what it saves.
    doc.encoding_mismatch = true;
    doc.mismatch_found = std::chrono::steady_clock::now();
    const bool replaced = text.find(kReplacementText) != std::string::npos;
    doc.text =
        SourceText::FromEditor(text, replaced ? Encoding::kUtf8 : DefaultEncoding(), file_ends);
  }

  // The changes are applied in the order given, and each range refers to the text that the change
  // before it left behind, so they must not be reordered or gathered up and applied to the
  // starting text.
  void DidChange(const Json& params) {
    const Json* const uri = params.At({"textDocument", "uri"});
    const Json::Array* changes = params.ItemsAt("contentChanges");
    if (uri == nullptr || !uri->String() || changes == nullptr) {
      throw RequestError{kInvalidParams, "didChange without uri or contentChanges"};
    }
    const auto found = documents.find(std::string(*uri->String()));
    if (found == documents.end()) {
      log("didChange of a document not open: " + std::string(*uri->String()));
      return;
    }
    Document& doc = found->second;
    for (const Json& change : *changes) {
      const auto text = change.StringAt("text");
      if (!text) throw RequestError{kInvalidParams, "a content change without text"};
      if (const Json* range = change.Get("range")) {
        const std::optional<Range> r = RangeOfJson(range);
        if (!r) throw RequestError{kInvalidParams, "a content change with a bad range"};
        doc.text.Replace(*r, *text, unit);
      } else {
        // A change without a range carries the complete new text.
        doc.text.ReplaceAll(std::string(*text));
      }
    }
    // PublishDirty sends the version along with the diagnostics, so the client can tell which text
    // they describe. Without a new number the old one stays.
    if (const Json* const version = params.At({"textDocument", "version"})) {
      doc.version = version->Int().value_or(doc.version);
    }
    doc.analysed = false;  // analysed once, after the batch's last edit
  }

  // The document leaves the map before the index is touched, because OpenDocument and UriOf search
  // that map and must no longer take the file for an open one.
  void DidClose(const Json& params) {
    const Json* const uri = params.At({"textDocument", "uri"});
    if (uri == nullptr || !uri->String()) throw RequestError{kInvalidParams, "no uri"};
    const auto found = documents.find(std::string(*uri->String()));
    if (found == documents.end()) return;
    // Moved out because the erase destroys the entry, while its path, URI and numbers are needed
    // to the end.
    const Document doc = std::move(found->second);
    documents.erase(found);
    Project& project = *projects[doc.project];
    // What is on disk counts again; a file that is not there leaves the project.
    if (!project.root.empty() && StatFile(doc.path).kind == OsEntryKind::kFile) {
      IndexFromDisk(project, doc.file);
    } else {
      for (int f : project.index.RemoveFile(doc.file)) project.dirty.insert(f);
      if (project.published.contains(doc.file) && project.published[doc.file] != kNothingSent) {
        // The URI is that of the document just closed, not one from UriOf, so that the client
        // clears the list under the spelling it opened.
        PublishEmpty(doc.uri);
      }
      ForgetPublished(project, doc.file);
    }
  }

  // Compares the text with what reached the disk and detects the encoding anew when the two differ
  // or a mismatch was pending.
  void DidSave(const Json& params) {
    Document* doc = FindDocument(params);
    if (doc == nullptr) return;
    // The capabilities ask for saves without the text; a client that sends it anyway has it taken
    // over.
    if (const auto text = params.StringAt("text")) {
      doc->text.ReplaceAll(std::string(*text));
      doc->analysed = false;
    }
    // The bytes saved may differ from what was expected (another encoding chosen meanwhile),
    // or match now where the open found none (the disk held a save the open had not seen).
    if (const std::optional<std::string> bytes = ReadWholeFile(doc->path)) {
      if (*bytes != doc->text.saved() || doc->encoding_mismatch) {
        // A copy, because DetectEncoding assigns doc.text and its argument must not change under
        // it.
        std::string text = doc->text.editor();
        // Cleared first, as DetectEncoding sets the flag on failure but does not reset it on
        // success.
        doc->encoding_mismatch = false;
        DetectEncoding(*doc, text);
      }
    }
    // Runs even when the text stayed the same, so that a mismatch just found or just cleared
    // reaches the facts and with them the diagnostics.
    Analyse(*doc);
  }

  // ---- diagnostics
  Json DiagnosticJson(const Project& project, const FileDiagnostic& d) const {
    Json json;
    json.Set("range", RangeJson(d.range));
    // The protocol counts severities from 1, so Severity must keep the protocol's order: an
    // enumerator with the value 1 goes out as 2, a warning.
    json.Set("severity", static_cast<int>(d.severity) + 1);
    json.Set("source", kSource);
    if (!d.code.empty()) json.Set("code", d.code);
    json.Set("message", d.message);
    if (d.code == kCutOffCode) json.Set("tags", Json(Json::Array{Json(kTagUnnecessary)}));
    // For clients without related information DiagnosticsJson sends the notes separately, so they
    // are not lost here.
    if (!d.notes.empty() && related_information) {
      Json related = Json::MakeArray();
      for (const RelatedNote& note : d.notes) {
        Json info;
        info.Set("location", Location(UriOf(project, note.file), note.range));
        info.Set("message", note.message);
        related.Push(std::move(info));
      }
      json.Set("relatedInformation", std::move(related));
    }
    return json;
  }

  Json DiagnosticsJson(const Project& project, int file,
                       const std::vector<FileDiagnostic>& list) const {
    Json items = Json::MakeArray();
    for (const FileDiagnostic& d : list) {
      items.Push(DiagnosticJson(project, d));
      if (related_information) continue;
      // A client that shows no related information gets each note as a diagnostic of its own:
      // where the note stands when that is in this file, else beside the diagnostic, naming
      // the place.
      for (const RelatedNote& note : d.notes) {
        Json json;
        std::string message = note.message;
        Range range = note.range;
        if (note.file != file) {
          message += " (" + std::string(project.index.Path(note.file)) + ":" +
                     std::to_string(note.range.start.line + 1) + ")";
          range = d.range;
        }
        json.Set("range", RangeJson(range));
        json.Set("severity", kSeverityInformation);
        json.Set("source", kSource);
        json.Set("message", message);
        items.Push(std::move(json));
      }
    }
    return items;
  }

  // A published list replaces the one before it, so an empty list is what removes a file's
  // diagnostics; sending nothing would leave them on screen.
  void PublishEmpty(const std::string& uri) const {
    Json params;
    params.Set("uri", uri);
    params.Set("diagnostics", Json::MakeArray());
    Notify("textDocument/publishDiagnostics", std::move(params));
  }

  // Judges every file whose facts may have changed and sends the diagnostics that did.
  void PublishDirty() {
    for (const auto& project_ptr : projects) {
      Project& project = *project_ptr;
      // The set is taken out before the judging, so that the project starts a new round. The clear
      // is needed because the content of a moved-from set is not specified.
      const std::set<int> dirty = std::move(project.dirty);
      project.dirty.clear();
      // A client that pulls asks for each file's diagnostics when it shows them: they are
      // judged then, and the client is told that they may have changed.
      if (pull_diagnostics) {
        // One request for a project with changes, however many of its files are dirty. The files
        // are not judged here, and the dirty set has been emptied already.
        if (!dirty.empty()) Request("workspace/diagnostic/refresh", Json());
        continue;
      }
      for (const int file : dirty) {
        // A file can leave the index after it was marked dirty, and then there is nothing to
        // judge.
        if (project.index.Facts(file) == nullptr || project.index.Path(file).empty()) continue;
        const std::vector<FileDiagnostic> list = project.index.Diagnose(file);
        Json diagnostics = DiagnosticsJson(project, file, list);
        // The hash covers the JSON as sent, ranges included, so a diagnostic that merely moved
        // down a line counts as changed.
        const size_t sent = list.empty() ? kNothingSent : HashJson(diagnostics);
        const auto last = project.published.find(file);
        // Skips a file whose last hash is the same, and a file without a record that has nothing
        // to show. When the last diagnostic of a file goes away, its stored hash is compared with
        // kNothingSent and the empty list is sent.
        if (last != project.published.end() ? last->second == sent : list.empty()) continue;
        project.published[file] = sent;
        Json params;
        params.Set("uri", UriOf(project, file));
        // The version describes an editor's text; diagnostics of a file read from disk go without
        // one.
        if (const Document* doc = OpenDocument(project, file)) params.Set("version", doc->version);
        params.Set("diagnostics", std::move(diagnostics));
        Notify("textDocument/publishDiagnostics", std::move(params));
      }
    }
  }

  // Judges the document at the moment the client asks. A document that is not open gets a full
  // report without items rather than an error.
  Json PullDiagnostics(const Json& params) {
    Document* doc = FindDocument(params);
    Json report;
    report.Set("kind", "full");
    if (doc == nullptr) {
      report.Set("items", Json::MakeArray());
      return report;
    }
    // Changes not yet announced are passed on first, so that the client is also told to fetch its
    // other files again.
    PublishDirty();
    Project& project = *projects[doc->project];
    report.Set("items", DiagnosticsJson(project, doc->file, project.index.Diagnose(doc->file)));
    return report;
  }

  // ---- what stands at a position
  Target TargetAt(const Document& doc, const Position& p) const {
    // The lsp:: is needed: inside the class this member hides the free function of the same name.
    return lsp::TargetAt(projects[doc.project]->index, doc.file, p);
  }

  // Throws instead of assuming 0:0, which would answer for the first line when the request was
  // malformed.
  static Position RequestPosition(const Json& params) {
    const std::optional<Position> p = PositionOf(params.Get("position"));
    if (!p) throw RequestError{kInvalidParams, "no position"};
    return *p;
  }

  // A reference that names no topic gives a null result, which the protocol reads as no definition
  // found.
  Json DefinitionLocation(const Project& project, std::string_view name) const {
    const std::optional<TopicPlace> place = DefinitionOf(project.index, name);
    if (!place) return Json();
    return Location(UriOf(project, place->file), place->range);
  }

  Json Definition(const Json& params) {
    Document* doc = FindDocument(params);
    if (doc == nullptr) return Json();
    const Target t = TargetAt(*doc, RequestPosition(params));
    if (!t.found()) return Json();
    return DefinitionLocation(*projects[doc->project], t.Name());
  }

  // Declarations are added when the client asks for them, ahead of the references. A Place is a
  // file number and an index into that file's facts, so it is good as long as the facts are not
  // replaced.
  Json References(const Json& params) {
    Document* doc = FindDocument(params);
    Json out = Json::MakeArray();
    if (doc == nullptr) return out;
    const Target t = TargetAt(*doc, RequestPosition(params));
    if (!t.found()) return out;
    const Project& project = *projects[doc->project];
    const std::string name(t.Name());
    if (params.At({"context", "includeDeclaration"}) != nullptr &&
        params.At({"context", "includeDeclaration"})->Bool().value_or(false)) {
      for (const ProjectIndex::Place& place : project.index.Definitions(name)) {
        out.Push(Location(UriOf(project, place.file),
                          project.index.Facts(place.file)->names[place.index].range));
      }
    }
    for (const ProjectIndex::Place& place : project.index.References(name)) {
      out.Push(Location(UriOf(project, place.file),
                        project.index.Facts(place.file)->references[place.index].range));
    }
    return out;
  }

  // Stays within the facts of this file. Names are compared with the converted target, not the
  // written text, so two references spelled differently that name the same topic are marked
  // together.
  Json Highlight(const Json& params) {
    Document* doc = FindDocument(params);
    Json out = Json::MakeArray();
    if (doc == nullptr) return out;
    const Target t = TargetAt(*doc, RequestPosition(params));
    if (!t.found()) return out;
    const std::string_view name = t.Name();
    const auto add = [&](const Range& range) {
      Json h;
      h.Set("range", RangeJson(range));
      h.Set("kind", kHighlightText);
      out.Push(std::move(h));
    };
    for (const FileFacts::Name& n : t.facts->names) {
      if (t.facts->View(n.name) == name) add(n.range);
    }
    for (const FileFacts::Reference& r : t.facts->references) {
      if (t.facts->View(r.target) == name) add(r.range);
    }
    return out;
  }

  // ---- the converted line
  Json Hover(const Json& params) {
    Document* doc = FindDocument(params);
    if (doc == nullptr) return Json();
    const HoverFacts facts =
        HoverAt(projects[doc->project]->index, doc->file, doc->text, RequestPosition(params), unit);
    // The fence keeps characters of the converted line from being read as markup. The notes follow
    // as paragraphs of their own.
    std::string text = "```\n" + facts.converted + "\n```";
    for (const std::string& note : facts.notes) text += "\n\n" + note;
    Json contents;
    contents.Set("kind", markdown ? "markdown" : "plaintext");
    contents.Set("value", text);
    Json hover;
    hover.Set("contents", std::move(contents));
    return hover;
  }

  // ---- completion
  static bool IsSubsequence(std::string_view typed, std::string_view name) {
    // Each typed character must be found in the name behind the one before it, ignoring ASCII
    // case: "hp" fits "Help" through H and p, but "ph" does not, as no h follows the p. An empty
    // text fits every name.
    size_t at = 0;
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (const char c : typed) {
      // A typed space stands for an underscore, so "my top" finds MY_TOPIC. The name's own
      // characters are not mapped that way.
      const char want = lower(c == ' ' ? '_' : c);
      while (at < name.size() && lower(name[at]) != want) ++at;
      if (at == name.size()) return false;
      ++at;
    }
    return true;
  }

  // The text between tildes that converts to exactly `name`: the source of its definition's
  // part of the header, or the name itself; nothing when neither does.
  static std::optional<std::string> ReferenceTextFor(const Project& project,
                                                     std::string_view name) {
    // A name cannot always be written between tildes as it stands, since the conversion may change
    // it. So candidates are gathered and ConvertsTo decides which of them really leads to the
    // name.
    std::vector<std::string> candidates;
    if (const auto place = project.index.Definition(name)) {
      const FileFacts& facts = *project.index.Facts(place->file);
      const FileFacts::Name& n = facts.names[place->index];
      const FileFacts::Outline& header = facts.outline[facts.topics[n.topic]];
      const std::string_view source = facts.View(header.text);
      // The header's parts in order, as the scan found them.
      size_t part = 1;
      // Walks the header in step with the names of its topic, which must therefore stay in header
      // order. In ":One:Two" the first name takes offsets 1 to 4, then the colon is skipped and
      // the second takes 5 to 8.
      for (const FileFacts::Name& other : facts.names) {
        if (other.topic != n.topic) continue;
        while (part < source.size() && source[part] == ':') ++part;
        size_t end = source.find(':', part);
        if (end == std::string_view::npos) end = source.size();
        // Compared by address rather than by text, because the wanted name is an element of this
        // same vector and another part could have equal text.
        if (&other == &n) candidates.emplace_back(source.substr(part, end - part));
        part = end;
      }
    }
    // Put last, so that the spelling used in the header is preferred when both convert to the
    // name.
    candidates.emplace_back(name);
    const auto found =
        std::find_if(candidates.begin(), candidates.end(),
                     [name](const std::string& text) { return ConvertsTo(text, name); });
    if (found == candidates.end()) return std::nullopt;
    return *found;
  }

  // Works on the bytes that would be saved, not on the editor's text, because the line limit and
  // the names in the index are counted and compared in bytes.
  Json Completion(const Json& params) {
    Document* doc = FindDocument(params);
    Json list;
    list.Set("isIncomplete", false);
    list.Set("items", Json::MakeArray());
    if (doc == nullptr) return list;
    const Position p = RequestPosition(params);
    // Guards the line lookups below against a position past the end of the text.
    if (p.line >= doc->text.LineCount()) return list;
    const std::string_view bytes = doc->text.saved();
    const size_t line_start = doc->text.SavedLineStart(p.line);
    const std::string_view line = bytes.substr(line_start, doc->text.SavedLineLength(p.line));
    const size_t cursor = doc->text.SavedOfPosition(p, unit) - line_start;
    // A longer line is converted in pieces, so pairing tildes over the whole of it would not
    // follow the conversion; it also would not fit the ShortString below.
    if (line.size() > static_cast<size_t>(kLineCapacity)) return list;
    LineAnalysis analysis;
    AnalyzeLine(ShortString::From(line), analysis);
    // A header defines names instead of referring to them.
    if (analysis.kind == LineKind::kTopic) return list;
    // Pair the tildes as the conversion does; the cursor must stand after an opening one.
    size_t open = std::string_view::npos;
    size_t close = std::string_view::npos;
    // In "a ~b~ c ~d" with the cursor at 10, the pair at 2 and 4 lies before the cursor and is
    // passed over; the tilde at 8 has no partner, so open becomes 8 and close stays npos. With the
    // cursor at 3, open is 2 and close is 4. Between two pairs open stays npos and nothing is
    // offered.
    for (size_t at = line.find('~'); at != std::string_view::npos && at < cursor;) {
      const size_t next = line.find('~', at + 1);
      if (next == std::string_view::npos || next >= cursor) {
        open = at;
        close = next;
        break;
      }
      at = line.find('~', next + 1);
    }
    if (open == std::string_view::npos) return list;
    const std::string_view typed = line.substr(open + 1, cursor - open - 1);
    const Project& project = *projects[doc->project];
    // Runs from just behind the opening tilde to the closing one, or to the cursor when there is
    // none. With the cursor after "ab" in ~abcd~, all of abcd is replaced, so no remainder is left
    // behind the inserted name.
    const Range range{doc->text.PositionOfSaved(line_start + open + 1, unit),
                      doc->text.PositionOfSaved(
                          line_start + (close == std::string_view::npos ? cursor : close), unit)};
    Json items = Json::MakeArray();
    std::vector<std::string> names;
    project.index.ForEachName([&](std::string_view name) {
      if (IsSubsequence(typed, name)) names.emplace_back(name);
    });
    // Names that start with what was typed first, then the others, each group in byte order;
    // at most kMaxCompletions, the list then marked incomplete so that typing on asks again.
    const auto later = [&typed](const std::string& name) {
      // Against a name cut to the typed length, the subsequence test is an equality that ignores
      // case: for "he" and Help it compares "he" with "He" and yields false, which sorts before
      // true.
      return !IsSubsequence(typed, name.substr(0, typed.size()));
    };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      return std::make_pair(later(a), std::string_view(a)) <
             std::make_pair(later(b), std::string_view(b));
    });
    if (names.size() > kMaxCompletions) {
      names.resize(kMaxCompletions);
      list.Set("isIncomplete", true);
    }
    for (const std::string& name : names) {
      const std::optional<std::string> text = ReferenceTextFor(project, name);
      // A name that no text between tildes converts to cannot be referred to, so it is not
      // offered.
      if (!text) continue;
      const std::string shown = Decode(*text, doc->text.encoding());
      Json item;
      item.Set("label", shown);
      item.Set("kind", kCompletionKindReference);
      item.Set("detail", Decode(name, doc->text.encoding()));
      item.Set("filterText", shown);
      Json edit;
      edit.Set("range", RangeJson(range));
      // A closing tilde is added when the line has none. An existing one lies just behind the
      // replaced range and must not be doubled.
      edit.Set("newText", close == std::string_view::npos ? shown + "~" : shown);
      item.Set("textEdit", std::move(edit));
      items.Push(std::move(item));
    }
    list.Set("items", std::move(items));
    return list;
  }

  // ---- rename
  Json PrepareRename(const Json& params) {
    Document* doc = FindDocument(params);
    if (doc == nullptr) return Json();
    const RenameStart start =
        StartRename(projects[doc->project]->index, doc->file, RequestPosition(params));
    // The refusal is sent as an error, so that the client has a reason to show; a null result
    // would say nothing.
    if (!start.refused.empty()) throw RequestError{kRequestFailed, start.refused};
    Json out;
    out.Set("range", RangeJson(start.range));
    out.Set("placeholder", Decode(start.placeholder, doc->text.encoding()));
    return out;
  }

  // The text of a file of the project: an editor's, else read again (and its facts scanned
  // anew), nothing when it cannot be read.
  std::optional<SourceText> ProjectText(Project& project, int file) const {
    // The text is copied, so the caller may keep it whatever happens to the document.
    if (const Document* open = OpenDocument(project, file)) return open->text;
    const std::optional<std::string> disk = ReadWholeFile(FullPath(project, file));
    if (!disk) return std::nullopt;
    SourceText text = SourceText::FromBytes(*disk, DefaultEncoding());
    // The index may be older than the file. Scanning the very bytes that are returned makes the
    // ranges in the facts fit the text that the rename edits.
    for (int f : project.index.SetFacts(file, ScanFacts(text, unit))) project.dirty.insert(f);
    return text;
  }

  Json Rename(const Json& params) {
    Document* doc = FindDocument(params);
    if (doc == nullptr) return Json();
    const auto typed = params.StringAt("newName");
    if (!typed) throw RequestError{kInvalidParams, "no newName"};
    Project& project = *projects[doc->project];
    // The plan asks for texts through the callback, which may refresh the index on the way. A
    // refused plan is answered with an error and no edits at all, so a rename is not carried out
    // in part.
    const RenamePlan plan =
        PlanRename(project.index, doc->file, RequestPosition(params), *typed, doc->text.encoding(),
                   unit, [&](int file) { return ProjectText(project, file); });
    if (!plan.refused.empty()) throw RequestError{kRequestFailed, plan.refused};
    Json changes = Json::MakeObject();
    for (const FileEdits& file : plan.files) {
      // The edits of each file are decoded with that file's own encoding, which need not be the
      // one of the document where the rename began.
      changes.Set(UriOf(project, file.file), EditsJson(file.edits, file.text.encoding()));
    }
    Json out;
    out.Set("changes", std::move(changes));
    return out;
  }

  // ---- symbols
  // The last line of outline entry i: a topic runs to the line before the next topic header,
  // a heading is its own line.
  static uint32_t OutlineEndLine(const FileFacts& facts, size_t i) {
    const FileFacts::Outline& o = facts.outline[i];
    if (o.kind != LineKind::kTopic) return o.line;
    for (size_t j = i + 1; j < facts.outline.size(); ++j) {
      if (facts.outline[j].kind == LineKind::kTopic) return facts.outline[j].line - 1;
    }
    // An empty text has a line_count of 0, and subtracting 1 from it would wrap to the largest
    // number.
    return facts.line_count == 0 ? 0 : facts.line_count - 1;
  }

  // A topic header's names, or a heading's text without its mark.
  static std::string OutlineName(const FileFacts& facts, size_t i, Encoding encoding) {
    const FileFacts::Outline& o = facts.outline[i];
    // The mark is the first character, so the text of a heading must hold at least that one.
    if (o.kind != LineKind::kTopic) return Decode(facts.View(o.text).substr(1), encoding);
    std::string name;
    for (const FileFacts::Name& n : facts.names) {
      // n.topic is a number among the topics, while i counts outline entries with headings among
      // them; facts.topics maps the first to the second.
      if (facts.topics[n.topic] != i) continue;
      if (!name.empty()) name += ", ";
      name += Cp437Glyphs(facts.View(n.name));
    }
    return name;
  }

  Json DocumentSymbols(const Json& params) {
    Document* doc = FindDocument(params);
    Json out = Json::MakeArray();
    if (doc == nullptr) return out;
    const FileFacts& facts = *projects[doc->project]->index.Facts(doc->file);
    for (size_t i = 0; i < facts.outline.size(); ++i) {
      const FileFacts::Outline& o = facts.outline[i];
      const uint32_t end_line = OutlineEndLine(facts, i);
      std::string name = OutlineName(facts, i, doc->text.encoding());
      // The protocol does not allow a symbol with an empty name.
      if (name.empty()) name = "(no name)";
      Json symbol;
      symbol.Set("name", name);
      symbol.Set("kind", o.kind == LineKind::kTopic ? kSymbolKindNamespace : kSymbolKindString);
      // An entry of one line ends where its own text ends, so that the range still contains the
      // selectionRange, as the protocol demands. A longer one ends at column 0 of its last line.
      symbol.Set("range", RangeJson({o.range.start,
                                     {end_line, o.line == end_line ? o.range.end.character : 0}}));
      symbol.Set("selectionRange", RangeJson(o.range));
      out.Push(std::move(symbol));
    }
    return out;
  }

  // Goes through the projects in their order and sorts the names within each, so the answer is the
  // same for the same index. A missing query counts as empty and lists every name.
  Json WorkspaceSymbols(const Json& params) {
    const std::string query(params.StringAt("query").value_or(""));
    Json out = Json::MakeArray();
    for (const auto& project_ptr : projects) {
      const Project& project = *project_ptr;
      std::vector<std::string> names;
      project.index.ForEachName([&](std::string_view name) {
        if (IsSubsequence(query, name)) names.emplace_back(name);
      });
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        // Relies on ForEachName yielding names that have a definition, since the place is used
        // without a test.
        const auto place = project.index.Definition(name);
        Json symbol;
        symbol.Set("name", Cp437Glyphs(name));
        symbol.Set("kind", kSymbolKindNamespace);
        symbol.Set("location",
                   Location(UriOf(project, place->file),
                            project.index.Facts(place->file)->names[place->index].range));
        out.Push(std::move(symbol));
      }
    }
    return out;
  }

  // ---- the file's markup as the client shows it
  // Calls `visit(start, analysis, line_start)` for every piece of the saved bytes.
  template <class Visit>
  static void ForEachPiece(std::string_view bytes, Visit visit) {
    TextPieceReader reader(bytes);
    ShortString piece;
    LineAnalysis analysis;
    bool line_start = true;
    while (reader.Next(piece)) {
      AnalyzeLine(piece, analysis);
      visit(static_cast<size_t>(reader.Offset()), analysis, line_start);
      // A piece that fills the capacity is continued by the next one, which therefore is no line
      // start: its first byte may look like the mark of a header and is still ordinary text.
      line_start = piece.length < kLineCapacity;
    }
  }

  // A span of the saved bytes, with from included and to excluded, and a type that is an index
  // into kTokenTypes. SemanticTokens converts it to lines and columns at the end.
  struct Token {
    size_t from;
    size_t to;
    int type;
  };

  // The tokens of a text piece, in order, none overlapping: references, a lone tilde, braces,
  // what the cut drops; a later one that would overlap is clipped.
  static void TextTokens(size_t start, const LineAnalysis& a, const Project& project,
                         std::vector<Token>& tokens) {
    const size_t end = start + a.input.length;
    std::vector<Token> line;
    for (int i = 0; i < a.reference_count; ++i) {
      // The column counts from 1, and the 2 added to the length covers both tildes: ~abc~ at
      // column 3 spans the offsets 2 to 7 of the piece. The min keeps the token inside the piece.
      const size_t open = start + a.references[i].column - 1;
      // Looked up in the index of the whole project, so a topic defined in another file counts as
      // well.
      const bool resolves = project.index.Definition(a.ReferenceTarget(i)).has_value();
      line.push_back({open, std::min(end, open + a.references[i].text.length + 2),
                      resolves ? kTokenReference : kTokenDangling});
    }
    if (a.has_lone_tilde) {
      const size_t at = start + a.lone_tilde_column - 1;
      line.push_back({at, at + 1, kTokenLoneTilde});
    }
    const std::string_view input = a.input.View();
    for (size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '{' || input[i] == '}') {
        line.push_back({start + i, start + i + 1, kTokenReplaced});
      }
    }
    if (a.cut > 0) {
      // a.cut counts bytes from the end of the piece. The min keeps the subtraction from reaching
      // before the piece when the cut is larger than the input.
      const size_t cut = std::min<size_t>(static_cast<size_t>(a.cut), input.size());
      line.push_back({end - cut, end, kTokenCut});
    }
    std::sort(line.begin(), line.end(),
              [](const Token& x, const Token& y) { return x.from < y.from; });
    // The end of the last token kept. After a reference over 10 to 20, a brace at 12 lies inside
    // it and is dropped, while a cut over 15 to 30 shrinks to 20 to 30. The sort above is what
    // makes a single number enough.
    size_t done = start;
    for (Token t : line) {
      t.from = std::max(t.from, done);
      if (t.from >= t.to) continue;
      tokens.push_back(t);
      done = t.to;
    }
  }

  Json SemanticTokens(const Json& params) {
    Document* doc = FindDocument(params);
    Json result;
    Json data = Json::MakeArray();
    if (doc == nullptr) {
      result.Set("data", std::move(data));
      return result;
    }
    const Project& project = *projects[doc->project];
    const SourceText& text = doc->text;
    std::vector<Token> tokens;
    ForEachPiece(text.saved(), [&](size_t start, const LineAnalysis& a, bool line_start) {
      const size_t end = start + a.input.length;
      // A header or heading becomes one token for the whole piece. A continuation goes to
      // TextTokens whatever its first byte is.
      if (line_start && a.kind == LineKind::kTopic) {
        tokens.push_back({start, end, kTokenHeader});
      } else if (line_start && a.kind == LineKind::kHeading) {
        tokens.push_back({start, end, kTokenHeading});
      } else {
        TextTokens(start, a, project, tokens);
      }
    });
    // Each token is sent as five numbers relative to the one before: line step, column, length,
    // type and modifiers. After a token at 2:4, one at 2:10 begins with 0, 6, and a next one at
    // 5:3 begins with 3, 3. Skipped tokens leave last alone, so the steps stay right.
    Position last{0, 0};
    for (const Token& t : tokens) {
      const Position from = text.PositionOfSaved(t.from, unit);
      const Position to = text.PositionOfSaved(t.to, unit);
      if (from.line != to.line || to.character <= from.character) continue;  // one line each
      data.Push(Json(from.line - last.line));
      data.Push(Json(from.line == last.line ? from.character - last.character : from.character));
      data.Push(Json(to.character - from.character));
      data.Push(Json(t.type));
      data.Push(Json(0));
      last = from;
    }
    result.Set("data", std::move(data));
    return result;
  }

  // The client looks up the type numbers of SemanticTokens in the order given here, so both sides
  // must come from kTokenTypes.
  static Json SemanticLegend() {
    Json types = Json::MakeArray();
    for (const char* type : kTokenTypes) types.Push(Json(type));
    Json legend;
    legend.Set("tokenTypes", std::move(types));
    legend.Set("tokenModifiers", Json::MakeArray());
    Json provider;
    provider.Set("legend", std::move(legend));
    provider.Set("full", true);
    return provider;
  }

  Json InlayHints(const Json& params) {
    Document* doc = FindDocument(params);
    Json out = Json::MakeArray();
    if (doc == nullptr) return out;
    const std::optional<Range> range = RangeOfJson(params.Get("range"));
    const FileFacts& facts = *projects[doc->project]->index.Facts(doc->file);
    for (const FileFacts::Reference& ref : facts.references) {
      // A reference that just touches the range is kept. Without a valid range none is left out,
      // so the hints of the whole file are sent.
      if (range && (ref.range.end < range->start || range->end < ref.range.start)) continue;
      const std::string_view target = facts.View(ref.target);
      // When the converted target equals the written text, the hint would merely repeat it.
      if (target == facts.View(ref.text)) continue;
      Json hint;
      hint.Set("position", PositionJson(ref.range.end));
      hint.Set("label", "\xE2\x86\x92 " + Cp437Glyphs(target));  // "→ target"
      hint.Set("paddingLeft", true);
      out.Push(std::move(hint));
    }
    return out;
  }

  Json CodeLenses(const Json& params) {
    Document* doc = FindDocument(params);
    Json out = Json::MakeArray();
    if (doc == nullptr) return out;
    const Project& project = *projects[doc->project];
    const FileFacts& facts = *project.index.Facts(doc->file);
    for (uint32_t topic = 0; topic < facts.topics.size(); ++topic) {
      // The lens counts over all names of the topic: a header with two names that are referred to
      // 3 times and once shows "4 references".
      const size_t count = std::accumulate(
          facts.names.begin(), facts.names.end(), size_t{0},
          [&](size_t sum, const FileFacts::Name& n) {
            return n.topic == topic ? sum + project.index.References(facts.View(n.name)).size()
                                    : sum;
          });
      Json command;
      command.Set("title", std::to_string(count) + (count == 1 ? " reference" : " references"));
      command.Set("command", "");
      Json lens;
      // facts.topics gives the outline entry of the topic, so the lens stands at its header.
      lens.Set("range", RangeJson(facts.outline[facts.topics[topic]].range));
      lens.Set("command", std::move(command));
      out.Push(std::move(lens));
    }
    return out;
  }

  Json FoldingRanges(const Json& params) {
    Document* doc = FindDocument(params);
    Json out = Json::MakeArray();
    if (doc == nullptr) return out;
    const FileFacts& facts = *projects[doc->project]->index.Facts(doc->file);
    for (size_t i = 0; i < facts.topics.size(); ++i) {
      const uint32_t start = facts.outline[facts.topics[i]].line;
      uint32_t end = facts.line_count == 0 ? 0 : facts.line_count - 1;
      if (i + 1 < facts.topics.size()) end = facts.outline[facts.topics[i + 1]].line - 1;
      // A last line that is empty (the text ends with a line end) folds with nothing.
      while (end > start && doc->text.EditorLine(end).empty()) --end;
      // A topic with no text below its header has nothing to hide.
      if (end <= start) continue;
      Json range;
      range.Set("startLine", start);
      range.Set("endLine", end);
      range.Set("kind", "region");
      out.Push(std::move(range));
    }
    return out;
  }

  Json DocumentLinks(const Json& params) {
    Document* doc = FindDocument(params);
    Json out = Json::MakeArray();
    if (doc == nullptr) return out;
    const Project& project = *projects[doc->project];
    for (const Link& at : LinksOf(project.index, doc->file)) {
      Json link;
      link.Set("range", RangeJson(at.range));
      link.Set("target", UriOf(project, at.target.file) + "#L" +
                             std::to_string(at.target.range.start.line + 1));
      out.Push(std::move(link));
    }
    return out;
  }

  static Json TextEdit(const Range& r, const std::string& new_text) {
    Json e;
    e.Set("range", RangeJson(r));
    e.Set("newText", new_text);
    return e;
  }

  // ---- quick fixes, keyed on the diagnostics' codes
  // A fix that creates the topic in a new file beside the document, unless that file exists.
  Json NewFileAction(const Document& doc, const QuickFix& fix, Json diagnostic) const {
    const size_t slash = doc.path.rfind('/');
    // A null result tells CodeActions to offer nothing: the client cannot create files, or the
    // path has no folder to put one in.
    if (!create_files || slash == std::string::npos) return Json();
    const std::string path = doc.path.substr(0, slash + 1) + fix.new_file;
    // Whatever stands there already, a folder included, rules the fix out.
    if (StatFile(path).kind != OsEntryKind::kMissing) return Json();
    // Built on the document's URI, so that the folder keeps the client's spelling; only the new
    // name is escaped here.
    const std::string uri = doc.uri.substr(0, doc.uri.rfind('/') + 1) + EncodeUriPath(fix.new_file);
    Json create;
    create.Set("kind", "create");
    create.Set("uri", uri);
    Json options;
    // A file that appears after the fix was offered makes the client pass over the create step
    // instead of failing or overwriting it.
    options.Set("ignoreIfExists", true);
    create.Set("options", std::move(options));
    Json document;
    document.Set("uri", uri);
    // Null, as the new file has no open document whose version the client could compare.
    document.Set("version", Json());
    Json text_edit;
    text_edit.Set("textDocument", std::move(document));
    text_edit.Set("edits", EditsJson(fix.edits, doc.text.encoding()));
    Json changes;
    // The client carries out the changes in this order, and the text can be put in only after its
    // file exists.
    changes.Set("documentChanges", Json(Json::Array{std::move(create), std::move(text_edit)}));
    Json a;
    a.Set("title", fix.title);
    a.Set("kind", "quickfix");
    a.Set("diagnostics", Json(Json::Array{std::move(diagnostic)}));
    a.Set("edit", std::move(changes));
    return a;
  }

  // The edits hold bytes in the file's encoding while the client expects text, so the encoding
  // passed must be that of the file being edited.
  static Json EditsJson(const std::vector<Edit>& edits, Encoding encoding) {
    Json list = Json::MakeArray();
    for (const Edit& edit : edits) list.Push(TextEdit(edit.range, Decode(edit.bytes, encoding)));
    return list;
  }

  // Line ends and the byte order mark get advice, never an edit: CRs put into an editor's
  // DOS-mode buffer would be saved as CR CR LF.
  static Json AdviceAction(const QuickFix& fix, Json diagnostic) {
    Json command;
    command.Set("title", fix.advice);
    // Choosing the action sends this command back to the server, where ExecuteCommand shows the
    // first argument as a message.
    command.Set("command", kExplainCommand);
    command.Set("arguments", Json(Json::Array{Json(fix.advice)}));
    Json action;
    action.Set("title", fix.title);
    action.Set("kind", "quickfix");
    action.Set("diagnostics", Json(Json::Array{std::move(diagnostic)}));
    action.Set("command", std::move(command));
    return action;
  }

  Json CodeActions(const Json& params) {
    Document* doc = FindDocument(params);
    if (doc == nullptr) return Json::MakeArray();
    const std::optional<Range> range = RangeOfJson(params.Get("range"));
    if (!range) throw RequestError{kInvalidParams, "no range"};
    PublishDirty();
    const Project& project = *projects[doc->project];
    // fix.diagnostic is an index into this list, so QuickFixes and the loop below must work on the
    // same vector.
    const std::vector<FileDiagnostic> diagnostics = project.index.Diagnose(doc->file);
    Json list = Json::MakeArray();
    for (const QuickFix& fix :
         QuickFixes(project.index, doc->file, doc->text, diagnostics, *range, unit)) {
      Json diagnostic = DiagnosticJson(project, diagnostics[fix.diagnostic]);
      switch (fix.kind) {
        case QuickFix::Kind::kAdvice:
          list.Push(AdviceAction(fix, std::move(diagnostic)));
          break;
        case QuickFix::Kind::kNewFile:
          // NewFileAction returns null when the file cannot be offered, and a null entry must not
          // reach the client's list.
          if (Json action = NewFileAction(*doc, fix, std::move(diagnostic)); !action.IsNull()) {
            list.Push(std::move(action));
          }
          break;
        case QuickFix::Kind::kEdit: {
          Json changes;
          changes.Set(doc->uri, EditsJson(fix.edits, doc->text.encoding()));
          Json workspace_edit;
          workspace_edit.Set("changes", std::move(changes));
          Json action;
          action.Set("title", fix.title);
          action.Set("kind", "quickfix");
          action.Set("diagnostics", Json(Json::Array{std::move(diagnostic)}));
          action.Set("edit", std::move(workspace_edit));
          list.Push(std::move(action));
          break;
        }
      }
    }
    return list;
  }

  // ---- life cycle
  // Whether `list` is an array that holds the string `value`.
  static bool ListHolds(const Json* list, std::string_view value) {
    const Json::Array* items = list != nullptr ? list->Items() : nullptr;
    if (items == nullptr) return false;
    return std::any_of(items->begin(), items->end(), [value](const Json& item) {
      // An item that is no string compares unequal, so a list of mixed values does no harm to the
      // search.
      return item.String() == std::optional<std::string_view>(value);
    });
  }

  // The first of the client's position encodings that the server knows; UTF-16 without one.
  static PositionUnit ChooseUnit(const Json* encodings) {
    const Json::Array* items = encodings != nullptr ? encodings->Items() : nullptr;
    if (items == nullptr) return PositionUnit::kUtf16;
    // The client lists its encodings by preference, so the first known one wins: utf-32 ahead of
    // utf-16 gives UTF-32. Unknown names are passed over.
    for (const Json& e : *items) {
      const std::optional<std::string_view> name = e.String();
      if (name == "utf-8") return PositionUnit::kUtf8;
      if (name == "utf-32") return PositionUnit::kUtf32;
      if (name == "utf-16") return PositionUnit::kUtf16;
    }
    return PositionUnit::kUtf16;
  }

  // A capability that is missing counts as absent, so an empty object leaves the plainest
  // behaviour: UTF-16 positions, pushed diagnostics and polling for file changes.
  void ReadCapabilities(const Json& caps) {
    unit = ChooseUnit(caps.At({"general", "positionEncodings"}));
    const auto flag = [&](std::initializer_list<std::string_view> path) {
      const Json* j = caps.At(path);
      return j != nullptr && j->Bool().value_or(false);
    };
    related_information = flag({"textDocument", "publishDiagnostics", "relatedInformation"});
    const Json* diagnostic = caps.At({"textDocument", "diagnostic"});
    // This capability is an object rather than a flag, and its presence alone says that the client
    // pulls.
    pull_diagnostics = diagnostic != nullptr && diagnostic->IsObject();
    watch_registration = flag({"workspace", "didChangeWatchedFiles", "dynamicRegistration"});
    configuration_request = flag({"workspace", "configuration"});
    create_files =
        ListHolds(caps.At({"workspace", "workspaceEdit", "resourceOperations"}), "create");
    const Json* formats = caps.At({"textDocument", "hover", "contentFormat"});
    // A client that lists no formats is taken to accept markdown; one that lists some must name
    // it.
    markdown = formats == nullptr || ListHolds(formats, "markdown");
  }

  // Reads fields that ReadCapabilities sets, so it must run after that.
  Json ServerCapabilities() const {
    Json sync;
    sync.Set("openClose", true);
    sync.Set("change", kSyncIncremental);
    Json save;
    // DidSave reads the file itself, since it needs the bytes on disk and not the editor's text.
    save.Set("includeText", false);
    sync.Set("save", std::move(save));
    Json server_caps;
    // From this reply on the client counts columns in the encoding named here, so it must be the
    // one that unit holds.
    server_caps.Set("positionEncoding", unit == PositionUnit::kUtf8    ? "utf-8"
                                        : unit == PositionUnit::kUtf32 ? "utf-32"
                                                                       : "utf-16");
    server_caps.Set("textDocumentSync", std::move(sync));
    server_caps.Set("definitionProvider", true);
    server_caps.Set("referencesProvider", true);
    server_caps.Set("documentHighlightProvider", true);
    server_caps.Set("hoverProvider", true);
    server_caps.Set("documentSymbolProvider", true);
    server_caps.Set("workspaceSymbolProvider", true);
    Json completion;
    completion.Set("triggerCharacters", Json(Json::Array{Json("~")}));
    server_caps.Set("completionProvider", std::move(completion));
    Json rename;
    rename.Set("prepareProvider", true);
    server_caps.Set("renameProvider", std::move(rename));
    Json commands;
    commands.Set("commands", Json(Json::Array{Json(kPreviewCommand), Json(kExplainCommand)}));
    server_caps.Set("semanticTokensProvider", SemanticLegend());
    server_caps.Set("inlayHintProvider", true);
    server_caps.Set("codeLensProvider", Json::MakeObject());
    server_caps.Set("foldingRangeProvider", true);
    server_caps.Set("documentLinkProvider", Json::MakeObject());
    Json code_actions;
    code_actions.Set("codeActionKinds", Json(Json::Array{Json("quickfix")}));
    server_caps.Set("codeActionProvider", std::move(code_actions));
    server_caps.Set("executeCommandProvider", std::move(commands));
    // Announced just to clients that pull, in step with PublishDirty, which pushes to the others.
    // A topic in one file settles references in another, hence interFileDependencies.
    if (pull_diagnostics) {
      Json diagnostic;
      diagnostic.Set("interFileDependencies", true);
      diagnostic.Set("workspaceDiagnostics", false);
      server_caps.Set("diagnosticProvider", std::move(diagnostic));
    }
    Json folders_caps;
    folders_caps.Set("supported", true);
    folders_caps.Set("changeNotifications", true);
    Json workspace;
    workspace.Set("workspaceFolders", std::move(folders_caps));
    server_caps.Set("workspace", std::move(workspace));

    return server_caps;
  }

  // Settles the unit, the first settings and the folders but reads no source yet. The scan waits
  // for the initialized notification, when the unit and the default encoding it depends on are in
  // place.
  Json Initialize(const Json& params) {
    // Tick ends the session when this process is gone. A null or a number out of range leaves it
    // unset, and then no process is watched.
    if (const auto pid = params.IntAt("processId"); pid && *pid > 0 && *pid <= UINT32_MAX) {
      client_process = static_cast<uint32_t>(*pid);
    }
    static const Json kNone;
    const Json* caps = params.Get("capabilities");
    ReadCapabilities(caps != nullptr ? *caps : kNone);
    ApplySettings(params.Get("initializationOptions"));

    // The three ways to name the root are tried from the newest to the oldest. An array here, even
    // an empty one, keeps rootUri and rootPath from being read.
    if (const Json::Array* folders = params.ItemsAt("workspaceFolders")) {
      for (const Json& folder : *folders) {
        if (const auto uri = folder.StringAt("uri")) AddFolder(std::string(*uri));
      }
    } else if (const auto root = params.StringAt("rootUri")) {
      AddFolder(std::string(*root));
    } else if (const auto path = params.StringAt("rootPath")) {
      AddFolder(UriOfPath(*path));
    }

    Json server_caps = ServerCapabilities();
    Json info;
    info.Set("name", kServerName);
    info.Set("version", TV2BK_VERSION);
    Json result;
    result.Set("capabilities", std::move(server_caps));
    result.Set("serverInfo", std::move(info));
    // Set last, so that after an exception above the client can send initialize again instead of
    // being told that it came twice.
    initialized = true;
    return result;
  }

  // Serves initializationOptions, didChangeConfiguration and the reply to workspace/configuration
  // alike. A value that is missing or unknown leaves the setting as it was, and an unknown one is
  // logged.
  void ApplySettings(const Json* settings) {
    if (settings == nullptr || !settings->IsObject()) return;
    // Either {"encoding": ...} or {"tv2bk": {"encoding": ...}}.
    const Json* tv2bk = settings->Get("tv2bk");
    const Json& s = tv2bk != nullptr && tv2bk->IsObject() ? *tv2bk : *settings;
    if (const auto name = s.StringAt("encoding")) {
      if (const auto e = EncodingNamed(*name)) {
        encoding_setting = e;
      } else {
        log("unknown tv2bk.encoding " + std::string(*name) + "; cp437, latin1 or utf8");
      }
    }
    if (const auto eol = s.StringAt("eol")) {
      // The name and the characters themselves are both accepted, so lf and a line feed mean the
      // same.
      if (*eol == "crlf" || *eol == "\r\n")
        eol_setting = LineEnds::kCrLf;
      else if (*eol == "lf" || *eol == "\n")
        eol_setting = LineEnds::kLf;
      else if (*eol == "cr" || *eol == "\r")
        eol_setting = LineEnds::kCr;
      else
        log("unknown tv2bk.eol " + std::string(*eol) + "; crlf, lf or cr");
    }
  }

  void Initialized() {
    // Either the client reports file changes or Tick looks for them; with both at work each change
    // would be handled twice.
    if (watch_registration) {
      Json watcher;
      watcher.Set("globPattern", "**/*.{tav,TAV}");
      Json options;
      options.Set("watchers", Json(Json::Array{std::move(watcher)}));
      Json registration;
      registration.Set("id", "tv2bk-watch");
      registration.Set("method", "workspace/didChangeWatchedFiles");
      registration.Set("registerOptions", std::move(options));
      Json params;
      params.Set("registrations", Json(Json::Array{std::move(registration)}));
      Request("client/registerCapability", std::move(params));
    } else {
      polling = true;
    }
    // The answer comes later as a message without a method, which Dispatch passes to Response.
    if (configuration_request) {
      Json item;
      item.Set("section", "tv2bk");
      Json params;
      params.Set("items", Json(Json::Array{std::move(item)}));
      Request("workspace/configuration", std::move(params));
    }
    // The scan only marks files dirty; Batch publishes their diagnostics when it is done with the
    // messages.
    for (const auto& project : projects) ScanProject(*project);
  }

  // Shared by the client's watch events and by Poll. The disk has the last word: an event of a
  // change to a file that is gone by now is handled as a deletion.
  void FileChanged(const std::string& uri, int type) {
    const std::optional<std::string> path = PathOfUri(uri);
    if (!path) return;
    const std::string name = path->substr(path->rfind('/') + 1);
    if (!IsSourceName(name)) return;
    const int p = ProjectFor(*path);
    Project& project = *projects[p];
    // Without a root the path lies outside the folders, and such files are indexed by being
    // opened, not by events.
    if (project.root.empty()) return;
    const std::string relative = RelativePath(project, *path);
    // Hidden folders are no part of the project.
    if (relative[0] == '.' || relative.find("/.") != std::string::npos) return;
    constexpr int kDeleted = 3;
    const std::optional<int> known = project.index.FindFile(relative);
    if (type == kDeleted || StatFile(*path).kind != OsEntryKind::kFile) {
      // Erased even for an open document, so that Poll does not report the same loss every time.
      project.seen.erase(relative);
      // An open document stays in the project although its file is gone; DidClose checks the disk
      // again and removes it then.
      if (!known || OpenDocument(project, *known) != nullptr) return;
      for (int f : project.index.RemoveFile(*known)) project.dirty.insert(f);
      if (project.published.contains(*known) && project.published[*known] != kNothingSent) {
        PublishEmpty(UriOf(project, *known));
      }
      ForgetPublished(project, *known);
      return;
    }
    // Recorded ahead of the test for an open document, so that Poll does not report the same
    // change again. As in ScanProject, the metadata is taken before the file is read.
    project.seen[relative] = StatFile(*path);
    const int file = project.index.AddFile(relative);
    // The editor's text stays in the index until the document is closed.
    if (OpenDocument(project, file) != nullptr) return;
    IndexFromDisk(project, file);
  }

  // Compares the size and time of each source with those in seen and passes the differences to
  // FileChanged, with the protocol's 1 for created and 3 for deleted. A changed file goes as 1
  // too, which works because FileChanged tests for 3 alone.
  void Poll() {
    for (const auto& project_ptr : projects) {
      Project& project = *project_ptr;
      if (project.root.empty()) continue;
      const std::vector<std::string> now = ListSources(project.root);
      std::set<std::string> present(now.begin(), now.end());
      for (const std::string& relative : now) {
        const std::string full = project.root + "/" + relative;
        const OsEntryStatus status = StatFile(full);
        const auto seen = project.seen.find(relative);
        if (seen != project.seen.end() && seen->second.size == status.size &&
            seen->second.modified == status.modified) {
          continue;
        }
        FileChanged(UriOfPath(full), 1);
      }
      // Gathered first, because FileChanged erases from project.seen, and that would invalidate
      // the iterator of a loop running over it.
      std::vector<std::string> gone;
      for (const auto& [relative, status] : project.seen) {
        if (!present.contains(relative)) gone.push_back(relative);
      }
      for (const std::string& relative : gone)
        FileChanged(UriOfPath(project.root + "/" + relative), 3);
    }
  }

  // The two commands are those announced in ServerCapabilities; another name, or none, is answered
  // as an invalid parameter.
  Json ExecuteCommand(const Json& params) {
    const auto command = params.StringAt("command");
    const Json::Array* args = params.ItemsAt("arguments");
    if (command && *command == kExplainCommand) {
      const std::optional<std::string_view> text =
          args != nullptr && !args->empty() ? (*args)[0].String() : std::nullopt;
      if (!text) throw RequestError{kInvalidParams, "tv2bk.explain takes a text"};
      ShowMessage(kMessageWarning, std::string(*text));
      return Json();
    }
    if (!command || *command != kPreviewCommand) {
      throw RequestError{kInvalidParams, "unknown command"};
    }
    std::optional<std::string_view> uri;
    // The document may be given as a plain string or as an object with a uri member.
    if (args != nullptr && !args->empty()) {
      uri = (*args)[0].String();
      if (!uri) uri = (*args)[0].StringAt("uri");
    }
    if (!uri) throw RequestError{kInvalidParams, "tv2bk.preview takes a document URI"};
    std::string bytes;
    const auto found = documents.find(std::string(*uri));
    // An open document is previewed with its unsaved edits, as the bytes a save would write;
    // another file is read from the disk.
    if (found != documents.end()) {
      bytes = found->second.text.saved();
    } else {
      const std::optional<std::string> path = PathOfUri(*uri);
      const std::optional<std::string> disk = path ? ReadWholeFile(*path) : std::nullopt;
      if (!disk) throw RequestError{kRequestFailed, "cannot read " + std::string(*uri)};
      bytes = *disk;
    }
    return PreviewJson(bytes);
  }

  // The converted file as tv2bk writes it, each line ending in CR LF; given as the converted
  // bytes' code page 437 text and as the bytes themselves in hexadecimal-free Latin-1 form.
  static Json PreviewJson(std::string_view bytes) {
    // The converted bytes of the whole file. Latin-1 maps each byte to the code point of the same
    // number, so a client can get the bytes back from the text sent under "latin1".
    std::string converted;
    // The glyphs line by line: the line ends stay CR LF rather than becoming the glyphs of
    // those two bytes, so that an editor shows the preview as lines.
    std::string glyphs;
    TextPieceReader reader(bytes);
    ShortString piece;
    while (reader.Next(piece)) {
      // The piece is converted in place. Each piece gets a line end of its own, so a source line
      // longer than one piece comes out as several lines.
      ConvertSourceLine(piece);
      converted.append(piece.View());
      converted += "\r\n";
      glyphs += Cp437Glyphs(piece.View());
      glyphs += "\r\n";
    }
    Json out;
    out.Set("text", std::move(glyphs));
    out.Set("latin1", Decode(converted, Encoding::kLatin1));
    return out;
  }

  // ---- dispatch
  void Dispatch(const Json& message, bool cancelled) {
    // The order of the checks decides the answer: replies to the server's own requests come first,
    // then ids of a wrong type, notifications, cancelled requests and finally the state of the
    // session.
    const Json* id = message.Get("id");
    const auto method = message.StringAt("method");
    if (!method) {
      if (id != nullptr && (message.Get("result") != nullptr || message.Get("error") != nullptr)) {
        Response(message);
        return;
      }
      if (id != nullptr)
        RespondError(*id, kInvalidRequest, "a message without a method");
      else
        log("a message without a method or id");
      return;
    }
    // Handlers read params without a test, so a message without them gets an empty object.
    static const Json kNoParams = Json::MakeObject();
    const Json* given = message.Get("params");
    const Json& params = given != nullptr ? *given : kNoParams;
    // An id of a wrong type is not echoed; the error goes out with a null id.
    if (id != nullptr && !(id->Int() || id->String())) {
      RespondError(Json(), kInvalidRequest, "an id must be a number or a string");
      return;
    }
    if (id == nullptr) {
      // A notification has no reply, not even when it fails, so errors go to the log.
      try {
        Notification(*method, params);
      } catch (const RequestError& e) {
        log(std::string(*method) + ": " + e.message);
      } catch (const std::exception& e) {
        // A fault of the server's own (memory, a bound missed) ends this message, not the session.
        log(std::string(*method) + ": internal error: " + e.what());
      }
      return;
    }
    // The handler is not run, but the reply is still due, as the protocol wants an answer to each
    // request, cancelled ones included.
    if (cancelled) {
      RespondError(*id, kRequestCancelled, "cancelled");
      return;
    }
    // Notification makes the same test for messages without an id.
    if (!initialized && *method != "initialize") {
      RespondError(*id, kServerNotInitialized, "initialize comes first");
      return;
    }
    // Requests are refused from here on, while notifications were passed on above, as exit is one
    // of them.
    if (shutdown) {
      RespondError(*id, kInvalidRequest, "the server is shutting down");
      return;
    }
    if (!params.IsObject() && !params.IsArray()) {
      RespondError(*id, kInvalidParams, "params must be an object");
      return;
    }
    try {
      // The handler finishes before Respond starts, so one that throws leads to the error response
      // alone and not to two answers.
      Respond(*id, HandleRequest(*method, params, *id));
    } catch (const RequestError& e) {
      RespondError(*id, e.code, e.message);
    } catch (const std::exception& e) {
      log(std::string(*method) + ": internal error: " + e.what());
      RespondError(*id, kInternalError, e.what());
    }
  }

  Json HandleRequest(std::string_view method, const Json& params, const Json& id) {
    if (method == "initialize") {
      if (initialized) throw RequestError{kInvalidRequest, "initialize came twice"};
      return Initialize(params);
    }
    if (method == "shutdown") {
      // Just notes the request. The session ends at the exit notification, whose code depends on
      // this flag.
      shutdown = true;
      return Json();
    }
    if (method == "textDocument/definition") return Definition(params);
    if (method == "textDocument/references") return References(params);
    if (method == "textDocument/documentHighlight") return Highlight(params);
    if (method == "textDocument/hover") return Hover(params);
    if (method == "textDocument/completion") return Completion(params);
    if (method == "textDocument/prepareRename") return PrepareRename(params);
    if (method == "textDocument/rename") return Rename(params);
    if (method == "textDocument/documentSymbol") return DocumentSymbols(params);
    if (method == "workspace/symbol") return WorkspaceSymbols(params);
    if (method == "textDocument/diagnostic") return PullDiagnostics(params);
    if (method == "workspace/executeCommand") return ExecuteCommand(params);
    if (method == "textDocument/semanticTokens/full") return SemanticTokens(params);
    if (method == "textDocument/inlayHint") return InlayHints(params);
    if (method == "textDocument/codeLens") return CodeLenses(params);
    if (method == "textDocument/foldingRange") return FoldingRanges(params);
    if (method == "textDocument/documentLink") return DocumentLinks(params);
    if (method == "textDocument/codeAction") return CodeActions(params);
    (void)id;
    throw RequestError{kMethodNotFound, "no method " + std::string(method)};
  }

  void Notification(std::string_view method, const Json& params) {
    // Handled ahead of the test for initialize, so that a client can end a session it never
    // started. The code is 0 after a shutdown request and 1 without one, and Batch stops as soon
    // as it is set.
    if (method == "exit") {
      *exit_code = shutdown ? 0 : 1;
      return;
    }
    if (!initialized) {
      if (method.substr(0, 2) != "$/")
        log("notification before initialize: " + std::string(method));
      return;
    }
    if (method == "initialized") return Initialized();
    if (method == "textDocument/didOpen") return DidOpen(params);
    if (method == "textDocument/didChange") return DidChange(params);
    if (method == "textDocument/didClose") return DidClose(params);
    if (method == "textDocument/didSave") return DidSave(params);
    if (method == "workspace/didChangeConfiguration") {
      ApplySettings(params.Get("settings"));
      return;
    }
    if (method == "workspace/didChangeWatchedFiles") return WatchedFilesChanged(params);
    if (method == "workspace/didChangeWorkspaceFolders") return FoldersChanged(params);
    // By the protocol, names that begin with $/ may be ignored without complaint. $/cancelRequest
    // also ends here, as Batch has read it beforehand.
    if (method.substr(0, 2) == "$/") return;
    log("unknown notification " + std::string(method));
  }

  void WatchedFilesChanged(const Json& params) {
    constexpr int kChanged = 2;
    const Json::Array* changes = params.ItemsAt("changes");
    if (changes == nullptr) throw RequestError{kInvalidParams, "no changes"};
    for (const Json& change : *changes) {
      if (const auto uri = change.StringAt("uri")) {
        // A missing type counts as a change, which makes FileChanged look at the disk.
        FileChanged(std::string(*uri), static_cast<int>(change.IntAt("type").value_or(kChanged)));
      }
    }
  }

  void FoldersChanged(const Json& params) {
    const Json* event = params.Get("event");
    if (event == nullptr) throw RequestError{kInvalidParams, "no event"};
    // Removals go first, so that a folder removed and added in one event gets a fresh project. The
    // other way round AddFolder would find the old root and refuse it.
    if (const Json::Array* removed = event->ItemsAt("removed")) {
      for (const Json& f : *removed) {
        if (const auto uri = f.StringAt("uri")) RemoveFolder(std::string(*uri));
      }
    }
    if (const Json::Array* added = event->ItemsAt("added")) {
      for (const Json& f : *added) {
        const auto uri = f.StringAt("uri");
        if (!uri) continue;
        // AddFolder appends, so back() is the project just made. A folder already known is not
        // scanned again.
        if (AddFolder(std::string(*uri))) ScanProject(*projects.back());
      }
    }
  }

  // A reply to a request the server sent: only the configuration's is used.
  void Response(const Json& message) {
    const Json* result = message.Get("result");
    // The configuration request asks for one section, so its answer is a list whose first item
    // counts. Null results, as for a registration or a refresh, end here.
    if (result == nullptr || result->Items() == nullptr || result->Items()->empty()) return;
    const Json& first = (*result->Items())[0];
    if (first.IsObject()) ApplySettings(&first);
  }

  void Batch(std::vector<Incoming>& batch) {
    // A request whose cancellation came in the same batch is answered as cancelled.
    std::set<std::string> cancelled;
    // A pass of its own, because a cancellation comes behind the request it names and would be too
    // late once that request was answered.
    for (const Incoming& in : batch) {
      if (in.kind != Incoming::Kind::kMessage) continue;
      if (in.message.StringAt("method") != std::optional<std::string_view>("$/cancelRequest")) {
        continue;
      }
      // Ids are compared as written JSON, which keeps the number 1 and the string "1" apart.
      if (const Json* id = in.message.At({"params", "id"})) cancelled.insert(WriteJson(*id));
    }
    for (Incoming& in : batch) {
      switch (in.kind) {
        case Incoming::Kind::kMessage: {
          if (!in.message.IsObject()) {
            RespondError(Json(), kInvalidRequest, "a message must be a JSON object");
            break;
          }
          const Json* id = in.message.Get("id");
          const bool is_cancelled = id != nullptr && cancelled.contains(WriteJson(*id));
          // A request sees every edit before it analysed, and comes after the diagnostics of
          // everything before it.
          if (id != nullptr && in.message.Get("method") != nullptr) {
            // Analysing marks files dirty and publishing drains them, so the two must stay in this
            // order.
            AnalysePending();
            PublishDirty();
          }
          Dispatch(in.message, is_cancelled);
          break;
        }
        case Incoming::Kind::kParseError:
          log("invalid JSON: " + in.error);
          // The id of a message that cannot be parsed is unknown, so the error carries a null one.
          RespondError(Json(), kParseError, "invalid JSON: " + in.error);
          break;
        case Incoming::Kind::kBadHeader:
          log("bad header: " + in.error);
          break;
        case Incoming::Kind::kTooLarge:
          log(in.error);
          RespondError(Json(), kInvalidRequest, in.error);
          break;
      }
      // Messages behind exit are dropped, and nothing more is published.
      if (exit_code->has_value()) return;
    }
    // Edits that no request followed are analysed and published here, once for the batch instead
    // of once for each edit.
    AnalysePending();
    PublishDirty();
  }

  // Called at every Tick. A document whose mismatch was cleared in time is passed over, and one
  // already told is not told again.
  void TellMismatches() {
    constexpr auto kMismatchGrace = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    for (auto& [uri, doc] : documents) {
      if (!doc.encoding_mismatch || doc.mismatch_told) continue;
      // A mismatch found at 10.0 seconds is left alone at 10.6 and told at 11.0, as a difference
      // of exactly one second passes.
      if (now - doc.mismatch_found < kMismatchGrace) continue;
      doc.mismatch_told = true;
      ShowMessage(kMessageWarning, doc.path + ": the editor decoded this file in another encoding "
                                              "than its bytes hold; " + std::string(kEncodingAdvice));
    }
  }

  void AnalysePending() {
    for (auto& [uri, doc] : documents) {
      if (!doc.analysed) Analyse(doc);
    }
  }
};

// ---------------------------------------------------------------------------------------------

Server::Server(Send send, Log log)
    : impl_(std::make_unique<Impl>(std::move(send), std::move(log))) {
  // Impl writes the exit code straight into this object, so the Server must keep its address as
  // long as impl_ lives.
  impl_->exit_code = &exit_code_;
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Server::~Server() = default;

void Server::HandleBatch(std::vector<Incoming> batch) {
  impl_->Batch(batch);
}

// Tick also watches the client's process, so ticks are wanted even when the client reports file
// changes itself.
bool Server::wants_polling() const {
  return impl_->polling || impl_->client_process.has_value();
}

void Server::Tick() {
  // Runs ahead of the interval test, since it keeps a waiting time of its own for each document.
  impl_->TellMismatches();
  constexpr auto kPollInterval = std::chrono::seconds(1);
  const auto now = std::chrono::steady_clock::now();
  if (now - impl_->last_poll < kPollInterval) return;
  impl_->last_poll = now;
  // A client that crashed sends no exit, so the end of its process ends the session, with the code
  // for one that was not shut down.
  if (impl_->client_process && !OsProcessAlive(*impl_->client_process)) {
    impl_->log("the client's process ended");
    exit_code_ = 1;
    return;
  }
  if (impl_->polling && impl_->initialized) {
    impl_->Poll();
    // A poll belongs to no batch, so what it marked dirty must be published here.
    impl_->PublishDirty();
  }
}

void Server::EndOfInput() {
  // Input that ends without exit is judged the same way, 0 after a shutdown request and 1 without
  // one. A code that is already set stays.
  if (!exit_code_) exit_code_ = impl_->shutdown ? 0 : 1;
}

}  // namespace tv2bk::lsp
