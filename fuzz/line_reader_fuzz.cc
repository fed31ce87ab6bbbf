// Fuzz target: the line reader over any byte stream. Byte 0 picks the line capacity (1 to 255),
// bytes 1 and 2 the buffer capacity (1 to 12,288); the rest is the file, read through a real
// descriptor of an in-memory file. The pieces returned and the line ends consumed between them
// must give back the file byte for byte, each line end as the reading rules say.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "textio/file_position.h"
#include "textio/text_file.h"
#include "tv2bk/short_string.h"

namespace tv2bk {
namespace {

using fuzz::Check;

constexpr uint16_t kMaxBuffer = kFileBufferSize;
constexpr uint8_t kUntouched = 0xA5;  // fills the line past its capacity, which no read may write

// One in-memory file for the whole process, rewritten for every input and opened by its name
// under /proc, so the reader goes through the same open, read and seek calls as for a disk file.
int MemoryFile() {
  static const int fd = memfd_create("line_reader_fuzz", 0);
  Check(fd >= 0, "memfd_create failed");
  return fd;
}

void Replace(int fd, std::string_view bytes) {
  Check(ftruncate(fd, 0) == 0, "ftruncate failed");
  Check(pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()),
        "pwrite failed");
}

// What one read must have consumed after a piece of `length` bytes that starts at `at`: nothing
// after a piece cut at the capacity or ended by the end of the file, else the CR that stopped it
// and an LF right after that CR.
std::string_view ExpectedLineEnd(std::string_view input, size_t at, size_t length,
                                 uint8_t capacity) {
  const size_t end = at + length;
  if (length == capacity || end == input.size()) return {};
  Check(input[end] == static_cast<char>(InputLineEnd), "a piece stopped before a byte not a CR");
  const bool lf_follows = end + 1 < input.size() && input[end + 1] == static_cast<char>(kLineFeed);
  return input.substr(end, lf_follows ? 2 : 1);
}

TextFile file;

}  // namespace
}  // namespace tv2bk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv2bk;
  fuzz::ByteReader reader(data, size);
  const auto capacity = static_cast<uint8_t>(1 + reader.Byte() % kShortStringCapacity);
  const uint16_t low = reader.Byte();
  const auto buffer_size = static_cast<uint16_t>(1 + (reader.Byte() << 8 | low) % kMaxBuffer);
  const std::string input = reader.Rest();

  const int fd = MemoryFile();
  Replace(fd, input);
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  // Exact sizes on the heap: a read past either end is an overflow the sanitizer reports.
  auto buffer = std::make_unique<uint8_t[]>(buffer_size);
  auto line = std::make_unique<ShortString>();

  TextFileBind(file, ShortString::From(name));
  TextFileSetBuffer(file, buffer.get(), buffer_size);
  TextFileOpenRead(file);
  Check(TakeIoError() == 0, "the in-memory file did not open");
  Check(TextFileSize(file) == static_cast<int32_t>(input.size()), "wrong size");

  std::string rebuilt;
  size_t consumed = 0;
  while (!TextFileAtEnd(file)) {
    std::memset(line->chars, kUntouched, sizeof line->chars);
    TextFileReadLine(file, *line, capacity);
    const std::string_view piece = line->View();
    const int32_t position = TextFilePos(file);
    Check(position > static_cast<int32_t>(consumed), "a read consumed nothing");
    Check(piece.size() <= capacity, "a piece is longer than the capacity");
    for (size_t i = capacity; i < sizeof line->chars; ++i) {
      Check(line->chars[i] == kUntouched, "a read wrote past the capacity");
    }
    Check(piece.find(static_cast<char>(InputLineEnd)) == std::string_view::npos,
          "a piece holds a CR");
    Check(input.compare(consumed, piece.size(), piece) == 0, "a piece is not the input there");
    const std::string_view line_end = ExpectedLineEnd(input, consumed, piece.size(), capacity);
    Check(static_cast<size_t>(position) == consumed + piece.size() + line_end.size(),
          "a read consumed another line end than the rules give");
    rebuilt += piece;
    rebuilt += line_end;
    consumed = static_cast<size_t>(position);
  }
  Check(rebuilt == input, "the pieces and line ends do not give back the input");
  Check(TakeIoError() == 0, "an error is pending after reading");
  TextFileClose(file);
  Check(TakeIoError() == 0, "the close failed");
  return 0;
}
