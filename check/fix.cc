// SPDX-License-Identifier: MIT
#include "check/fix.h"

#include <algorithm>
#include <cstdint>

#include "check/check.h"
#include "textio/os.h"

namespace tv2bk {
namespace {

// Rewrites a file by copying it, with fixes applied at byte offsets, to a new file beside it that
// then takes its place, so the old bytes stay whole until the new ones are complete. ApplyFixes
// resolves the name and creates the new file; Copy reads the input in chunks and sends kept bytes
// and replacements through Output. The first failing status skips the later steps but not the
// closing, and the new file is removed. Copy's chunk is static, so one rewrite must end before
// another begins.
constexpr uint16_t kChunk = kFileBufferSize;
constexpr int kResolvedRoom = 4096;
// Names tried for the new file: ".NAME.fixN" beside it, N from 0.
constexpr int kNewNameTries = 100;
constexpr std::string_view kNewNameSuffix = ".fix";
// Statuses of this file's own, above any the system gives.
constexpr OsStatus kShortWrite = UINT16_MAX;  // the disk took no more
constexpr OsStatus kChangedMeanwhile = UINT16_MAX - 1;

// The two statuses made here are told apart before OsStatusText, which explains the system's
// codes.
std::string StatusText(OsStatus status) {
  if (status == kShortWrite) return "the disk is full";
  if (status == kChangedMeanwhile) return "the file changed while it was checked";
  return OsStatusText(status);
}

#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/:";
#else
constexpr std::string_view kSeparators = "/";
#endif

// Bytes gathered for the new file and written out in chunks.
class Output {
 public:
  explicit Output(OsHandle handle) : handle_(handle) {}
  // Drains as soon as the buffer is full, so there is room for each next byte; the tail stays
  // until the caller's last Drain.
  OsStatus Add(std::string_view bytes) {
    for (const char c : bytes) {
      buffer_[fill_++] = static_cast<uint8_t>(c);
      if (fill_ == kChunk) {
        if (const OsStatus status = Drain(); status != 0) return status;
      }
    }
    return 0;
  }
  OsStatus Drain() {
    uint16_t taken = 0;
    const OsStatus status = OsWrite(handle_, buffer_, fill_, &taken);
    if (status != 0) return status;
    if (taken != fill_) return kShortWrite;
    fill_ = 0;
    return 0;
  }

 private:
  OsHandle handle_;
  uint8_t buffer_[kChunk];
  uint16_t fill_ = 0;
};

// Copies `input` to `output` with the fixes applied.
OsStatus Copy(OsHandle input, Output& output, const std::vector<Fix>& fixes) {
  static uint8_t chunk[kChunk];
  uint64_t at = 0;    // offset of chunk[0]
  uint64_t skip = 0;  // bytes still to drop for the last replacement
  size_t next = 0;
  for (;;) {
    uint16_t got = 0;
    if (const OsStatus status = OsRead(input, chunk, kChunk, &got); status != 0) return status;
    if (got == 0) break;
    uint16_t i = 0;
    while (i < got) {
      // A deletion may run past this chunk: with 3 bytes to skip and 1 left here, 2 remain for the
      // next read.
      if (skip > 0) {
        const uint64_t n = std::min<uint64_t>(skip, got - i);
        i = static_cast<uint16_t>(i + n);
        skip -= n;
        continue;
      }
      // After the last fix the limit is the largest offset, so the rest is copied unchanged.
      const uint64_t until = next < fixes.size() ? fixes[next].offset : ~uint64_t{0};
      const uint64_t here = at + i;
      // A fix at offset 10 of length 1 with CR LF: bytes 0 to 9 are copied, two bytes added, byte
      // 10 skipped. With length 0 nothing is skipped, and next has moved on, so the insertion
      // happens once.
      if (until == here) {
        if (const OsStatus s = output.Add(fixes[next].replacement); s != 0) return s;
        skip = fixes[next].length;
        ++next;
        continue;
      }
      const uint64_t n = std::min<uint64_t>(until - here, got - i);
      const std::string_view run(reinterpret_cast<const char*>(chunk) + i, n);
      if (const OsStatus s = output.Add(run); s != 0) return s;
      i = static_cast<uint16_t>(i + n);
    }
    at += got;
  }
  // A fix at the very end inserts after the last byte.
  while (next < fixes.size() && fixes[next].offset == at && fixes[next].length == 0) {
    if (const OsStatus s = output.Add(fixes[next++].replacement); s != 0) return s;
  }
  // A fix not reached, or bytes still to skip, means the input ended sooner than the fixes expect.
  return next == fixes.size() && skip == 0 ? output.Drain() : kChangedMeanwhile;
}

}  // namespace

bool AppliedByFix(DiagnosticCode code) {
  return code == DiagnosticCode::kLfLineEnds || code == DiagnosticCode::kLoneLf ||
         code == DiagnosticCode::kByteOrderMark;
}

std::string FixRefusal(const std::string& name) {
  OsFileFacts facts;
  if (const OsStatus status = OsFactsOfName(name.c_str(), &facts); status != 0) {
    return OsStatusText(status);
  }
  if (facts.kind != OsFileKind::kRegular) return "not a regular file";
  // Replacing gives this name a new file; the other names would keep the old bytes.
  if (facts.links > 1) return "it has " + std::to_string(facts.links) + " hard links";
  return "";
}

std::string ApplyFixes(const std::string& name, const std::vector<Fix>& fixes) {
  char resolved[kResolvedRoom];
  if (const OsStatus status = OsResolveName(name.c_str(), resolved, kResolvedRoom); status != 0) {
    return OsStatusText(status);
  }
  const std::string target(resolved);
  OsFileFacts facts;
  if (const OsStatus status = OsFactsOfName(target.c_str(), &facts); status != 0) {
    return OsStatusText(status);
  }
  const size_t slash = target.find_last_of(kSeparators);
  // The separator stays with the folder: /a/b.tav gives /a/ and b.tav, so the first name tried is
  // /a/.b.tav.fix0.
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  OsHandle output = 0;
  std::string temporary;
  OsStatus status = 0;
  for (int n = 0; n < kNewNameTries; ++n) {
    temporary = folder + "." + base + std::string(kNewNameSuffix) + std::to_string(n);
    status = OsCreateNew(temporary.c_str(), &output);
    // Another name helps only when this one is taken; any other failure ends the search and is
    // reported.
    if (!OsStatusIsTaken(status)) break;
  }
  if (status != 0) return OsStatusText(status);

  OsHandle input = 0;
  status = OsOpenRead(target.c_str(), &input);
  if (status == 0) {
    Output out(output);
    status = Copy(input, out, fixes);
    OsClose(input);
  }
  if (status == 0) status = OsKeepMode(output, facts);
  // Closed even after a failure, and its status counts: a write error may show up only here.
  const OsStatus closed = OsClose(output);
  if (status == 0) status = closed;
  if (status == 0) status = OsReplace(temporary.c_str(), target.c_str());
  if (status == 0) return "";
  OsRemove(temporary.c_str());
  return StatusText(status);
}

}  // namespace tv2bk
