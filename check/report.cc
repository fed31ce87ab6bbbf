// SPDX-License-Identifier: MIT
#include "check/report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

namespace tv2bk {
namespace {

// Turns diagnostics into gcc-style lines, a JSON array or a SARIF log, handed to a sink piece by
// piece. The ReportWriter constructor writes the head, Add takes each diagnostic, and End writes
// what is still held and the closing brackets, so it must be called once, last. Gcc lines go
// straight to the sink; in the other forms a diagnostic is held until the next one that is no
// note, so that its notes can be nested in it. The JSON text is built from small helpers that take
// values already encoded, and bytes from 80h become the characters U+0080 to U+00FF, except in
// file names.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int kNibbleBits = 4;
constexpr unsigned kNibbleMask = 0x0F;
constexpr unsigned char kFirstHigh = 0x80;
constexpr std::string_view kSarifSchema = "https://json.schemastore.org/sarif-2.1.0.json";
// SARIF counts columns in characters: a help source's byte is one character of its code page.
constexpr std::string_view kColumnKind = "unicodeCodePoints";

std::string Hex(unsigned char c) {
  return {kHexDigits[c >> kNibbleBits], kHexDigits[c & kNibbleMask]};
}

// UTF-8: the lead bytes of two-, three- and four-byte sequences, the bits each lead and each
// continuation byte carries, and the smallest code each length may encode.
struct Utf8Form {
  unsigned char first_lead;
  unsigned char last_lead;
  uint32_t lead_bits;
  uint32_t smallest;
};
// The index gives the length: entry 0 is for two bytes, entry 2 for four. C0, C1 and F5 to FF are
// in no range, so they start no valid sequence.
constexpr std::array<Utf8Form, 3> kUtf8Forms = {{
    {0xC2, 0xDF, 0x1F, 0x80},
    {0xE0, 0xEF, 0x0F, 0x800},
    {0xF0, 0xF4, 0x07, 0x10000},
}};
constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationMark = 0x80;
constexpr uint32_t kContinuationBits = 0x3F;
constexpr unsigned kBitsPerContinuation = 6;
constexpr uint32_t kLastCode = 0x10FFFF;
constexpr uint32_t kFirstSurrogate = 0xD800;
constexpr uint32_t kLastSurrogate = 0xDFFF;
// The marker bits of a two-byte lead, to be combined with data bits; it is not itself a lead that
// kUtf8Forms accepts.
constexpr unsigned char kTwoByteLead = 0xC0;

// How many bytes the UTF-8 sequence at `at` takes, or 0 when it is not a valid one.
size_t Utf8Length(std::string_view s, size_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  for (size_t form = 0; form < kUtf8Forms.size(); ++form) {
    const Utf8Form& f = kUtf8Forms[form];
    if (lead < f.first_lead || lead > f.last_lead) continue;
    const size_t length = form + 2;
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    if (at + length > s.size()) return 0;
    uint32_t code = lead & f.lead_bits;
    for (size_t i = 1; i < length; ++i) {
      const auto c = static_cast<unsigned char>(s[at + i]);
      if ((c & kContinuationMask) != kContinuationMark) return 0;
      // Each byte adds six bits: C3 A9 gives 3, then 3 * 64 + 29h = E9h.
      code = code << kBitsPerContinuation | (c & kContinuationBits);
    }
    const bool surrogate = code >= kFirstSurrogate && code <= kLastSurrogate;
    // The bounds refuse what the byte ranges let through: E0 80 80 decodes to 0, below 800h, and
    // F4 90 80 80 to 110000h, above the last code.
    return code >= f.smallest && code <= kLastCode && !surrogate ? length : 0;
  }
  return 0;
}

void AppendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00" + Hex(c);
  }
}

// A file name as a JSON string: its valid UTF-8 kept, any other byte from 80h written as the
// text \xHH, control bytes \xHH as diagnostics show them.
std::string JsonName(std::string_view name) {
  const std::string shown = EscapeFileName(name);
  std::string out = "\"";
  for (size_t i = 0; i < shown.size();) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (c < kFirstHigh) {
      // Backslashes that EscapeFileName put in are doubled here, so a JSON reader gets its text
      // back.
      if (c == '"' || c == '\\') out += '\\';
      out += shown[i++];
    } else if (const size_t n = Utf8Length(shown, i); n > 0) {
      out.append(shown, i, n);
      i += n;
    } else {
      // Two backslashes are written, so the reader gets the text \xFF for a byte FFh, not an
      // escape that JSON does not have.
      out += "\\\\x" + Hex(c);
      ++i;
    }
  }
  return out + "\"";
}

// The value must already be JSON, and the name goes in unescaped, so it must need no escaping.
std::string Member(std::string_view name, const std::string& value) {
  return "\"" + std::string(name) + "\":" + value;
}

std::string Number(uint64_t n) {
  return std::to_string(n);
}

std::string JsonObject(const std::vector<std::string>& members) {
  std::string out = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out += ',';
    out += members[i];
  }
  return out + "}";
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out + "]";
}

std::string Text(std::string_view text) {
  return JsonObject({Member("text", JsonBytes(text))});
}

// One diagnostic of the JSON form; a note has no code, notes of its own or fixes.
std::string JsonDiagnostic(std::string_view file, const Diagnostic& d, const std::string& notes) {
  std::vector<std::string> members = {Member("file", JsonName(file)),
                                      Member("line", Number(d.line)),
                                      Member("column", Number(d.column))};
  if (d.end_column != kUnknownPosition)
    members.push_back(Member("endColumn", Number(d.end_column)));
  members.push_back(Member("severity", JsonBytes(SeverityName(d.severity))));
  members.push_back(
      Member("code", d.code == DiagnosticCode::kNone ? "null" : JsonBytes(RuleOf(d.code).id)));
  members.push_back(Member("message", JsonBytes(d.text)));
  members.push_back(Member("notes", notes));
  std::vector<std::string> fixes;
  std::transform(d.fixes.begin(), d.fixes.end(), std::back_inserter(fixes), [](const Fix& fix) {
    return JsonObject({Member("offset", Number(fix.offset)), Member("length", Number(fix.length)),
                       Member("replacement", JsonBytes(fix.replacement))});
  });
  members.push_back(Member("fixes", JsonArray(fixes)));
  return JsonObject(members);
}

std::string SarifLocation(std::string_view file, const Diagnostic& d) {
  std::vector<std::string> region = {Member("startLine", Number(d.line)),
                                     Member("startColumn", Number(d.column))};
  if (d.end_column != kUnknownPosition) region.push_back(Member("endColumn", Number(d.end_column)));
  if (d.offset != kUnknownPosition) {
    region.push_back(Member("byteOffset", Number(d.offset)));
    if (d.end_column != kUnknownPosition) {
      // One column is one byte, and the end column lies just past the last: columns 5 to 9 give a
      // length of 4.
      region.push_back(Member("byteLength", Number(d.end_column - d.column)));
    }
  }
  return JsonObject({Member(
      "physicalLocation",
      JsonObject({Member("artifactLocation", JsonObject({Member("uri", JsonBytes(FileUri(file)))})),
                  Member("region", JsonObject(region))}))});
}

// What applying a diagnostic's fixes does.
std::string_view FixDescription(DiagnosticCode code) {
  switch (code) {
    case DiagnosticCode::kLfLineEnds:
    case DiagnosticCode::kLoneLf:
      return "Make each line feed without a carriage return a CR LF line end.";
    case DiagnosticCode::kByteOrderMark:
      return "Delete the byte order mark.";
    default:
      break;
  }
  // Any other code that carries fixes is described as a corrected reference; a code with another
  // kind of fix needs its own case above.
  return "Write the reference's text as the topic line writes the name meant.";
}

std::string SarifRules() {
  std::vector<std::string> rules;
  const std::span<const DiagnosticRule> all = DiagnosticRules();
  std::transform(all.begin(), all.end(), std::back_inserter(rules), [](const DiagnosticRule& rule) {
    return JsonObject({Member("id", JsonBytes(rule.id)),
                       Member("shortDescription", Text(rule.description)),
                       Member("help", Text(rule.help))});
  });
  return JsonArray(rules);
}

}  // namespace

// Matches the whole value, case included, and leaves `format` untouched when nothing matches.
bool ParseReportFormat(std::string_view value, ReportFormat& format) {
  constexpr std::array<std::pair<std::string_view, ReportFormat>, 3> kNames = {
      {{"gcc", ReportFormat::kGcc},
       {"json", ReportFormat::kJson},
       {"sarif", ReportFormat::kSarif}}};
  for (const auto& [name, named] : kNames) {
    if (value == name) {
      format = named;
      return true;
    }
  }
  return false;
}

std::string JsonBytes(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < kFirstPrintable) {
      AppendControl(out, c);
    } else if (c >= kFirstHigh) {  // U+0080 to U+00FF in UTF-8
      // The shift binds before the or: E9h gives C0h | 3 = C3h, then 80h | 29h = A9h. Bytes are
      // taken one by one, so text that is already UTF-8 is encoded again.
      out += static_cast<char>(kTwoByteLead | c >> kBitsPerContinuation);
      out += static_cast<char>(kContinuationMark | (c & kContinuationBits));
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string FileUri(std::string_view name) {
  std::string path(name);
#ifdef _WIN32
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const bool absolute = path.size() >= 2 && path[1] == ':';
#else
  const bool absolute = !path.empty() && path[0] == '/';
#endif
  std::string out = absolute ? (path[0] == '/' ? "file://" : "file:///") : "";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    // A colon stays plain only in an absolute path; in a relative one it could end what reads as a
    // scheme, so a:b becomes a%3Ab.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/' ||
                       (absolute && c == ':');
    out += plain ? std::string(1, ch) : "%" + Hex(c);
  }
  return out;
}

ReportWriter::ReportWriter(ReportFormat format, std::string_view version, Sink sink)
    : format_(format), version_(version), sink_(std::move(sink)) {
  // The parameter has been moved from by now, so the head goes through sink_.
  if (format_ == ReportFormat::kJson) sink_("[");
  if (format_ == ReportFormat::kSarif) {
    const std::string driver =
        JsonObject({Member("name", JsonBytes("tv2bk-check")),
                    Member("version", JsonBytes(version_)), Member("rules", SarifRules())});
    // Leaves the results array, the run, the runs array and the log open; End closes them in that
    // order.
    sink_("{" + Member("$schema", JsonBytes(kSarifSchema)) + "," +
          Member("version", JsonBytes("2.1.0")) + ",\"runs\":[{" +
          Member("tool", JsonObject({Member("driver", driver)})) + "," +
          Member("columnKind", JsonBytes(kColumnKind)) + "," +
          Member("newlineSequences", JsonArray({JsonBytes("\r\n"), JsonBytes("\r")})) +
          ",\"results\":[");
  }
}

void ReportWriter::Add(std::string_view file_name, const Diagnostic& diagnostic) {
  if (format_ == ReportFormat::kGcc) {
    sink_(FormatDiagnostic(file_name, diagnostic));
    sink_("\n");
    return;
  }
  // A note joins the diagnostic added last, so it must follow its own directly. With nothing held
  // it becomes an entry itself.
  if (diagnostic.severity == Severity::kNote && pending_) {
    held_.notes.emplace_back(std::string(file_name), diagnostic);
    return;
  }
  Flush();
  // The empty list drops the notes of the diagnostic just written.
  held_ = {std::string(file_name), diagnostic, {}};
  pending_ = true;
}

void ReportWriter::Flush() {
  if (!pending_) return;
  // The comma goes before an item, not after it, since JSON allows none after the last.
  std::string text = first_ ? "\n" : ",\n";
  text += format_ == ReportFormat::kJson ? Json(held_) : Sarif(held_);
  sink_(text);
  first_ = false;
  pending_ = false;
}

void ReportWriter::End() {
  // The last diagnostic is still held here, as no later one pushed it out; in the gcc form nothing
  // is.
  Flush();
  if (format_ == ReportFormat::kJson) sink_("\n]\n");
  if (format_ == ReportFormat::kSarif) sink_("\n]}]}\n");
}

std::string ReportWriter::Json(const Pending& p) {
  std::vector<std::string> notes;
  for (const auto& [file, note] : p.notes) notes.push_back(JsonDiagnostic(file, note, "[]"));
  return JsonDiagnostic(p.file, p.diagnostic, JsonArray(notes));
}

std::string ReportWriter::Sarif(const Pending& p) {
  const Diagnostic& d = p.diagnostic;
  std::vector<std::string> members;
  if (d.code != DiagnosticCode::kNone) {
    members.push_back(Member("ruleId", JsonBytes(RuleOf(d.code).id)));
    // An index into the rules that SarifRules wrote, so DiagnosticRules must list them in the
    // order of the codes, the code of value 1 first.
    members.push_back(Member("ruleIndex", Number(static_cast<uint64_t>(d.code) - 1)));
  }
  // The severity names serve as they are, since SARIF's levels are also called error, warning and
  // note.
  members.push_back(Member("level", JsonBytes(SeverityName(d.severity))));
  members.push_back(Member("message", Text(d.text)));
  members.push_back(Member("locations", JsonArray({SarifLocation(p.file, d)})));
  std::vector<std::string> related;
  for (const auto& [file, note] : p.notes) {
    std::string location = SarifLocation(file, note);
    location.pop_back();  // the closing brace, to add the note's number and text
    // The size before the push is the number, so ids count from 0.
    related.push_back(location + "," + Member("id", Number(related.size())) + "," +
                      Member("message", Text(note.text)) + "}");
  }
  if (!related.empty()) members.push_back(Member("relatedLocations", JsonArray(related)));
  if (!d.fixes.empty()) {
    std::vector<std::string> replacements;
    std::transform(
        d.fixes.begin(), d.fixes.end(), std::back_inserter(replacements), [](const Fix& fix) {
          // A length of 0 deletes nothing and makes the replacement an insertion at that offset.
          return JsonObject(
              {Member("deletedRegion", JsonObject({Member("byteOffset", Number(fix.offset)),
                                                   Member("byteLength", Number(fix.length))})),
               Member("insertedContent", Text(fix.replacement))});
        });
    const std::string change = JsonObject(
        {Member("artifactLocation", JsonObject({Member("uri", JsonBytes(FileUri(p.file)))})),
         Member("replacements", JsonArray(replacements))});
    // All replacements form one fix with one changed file, to be applied together.
    members.push_back(
        Member("fixes", JsonArray({JsonObject({Member("description", Text(FixDescription(d.code))),
                                               Member("artifactChanges", JsonArray({change}))})})));
  }
  return JsonObject(members);
}

}  // namespace tv2bk
