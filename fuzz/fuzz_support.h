// What the fuzz targets share: a reader that turns the fuzzer's bytes into operands, and a
// check that stops the run with a message. Fuzz code only; an exhausted input reads as zeros.
#ifndef TV2BK_FUZZ_FUZZ_SUPPORT_H_
#define TV2BK_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// The entry point libFuzzer calls, and the replay driver in builds without libFuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace tv2bk::fuzz {

// Stops the process so that libFuzzer keeps the input as a crash; `what` says which rule broke.
inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Takes operands from the front of the input, one byte at a time.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return size_ == 0; }
  uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  // A position or count: mostly around the positions of a ShortString, the far end of it and
  // just past it included, sometimes any 16-bit number, so both clamping ends are reached.
  int16_t Index() {
    const uint8_t mode = Byte();
    const uint8_t b = Byte();
    switch (mode % 4) {
      case 0:
        return static_cast<int16_t>(b - 8);  // -8 .. 247
      case 1:
        return static_cast<int16_t>(200 + b % 64);  // 200 .. 263
      case 2:
        return static_cast<int16_t>(static_cast<uint16_t>(Byte() << 8 | b));
      default:
        return b;
    }
  }
  // Up to `n` bytes, as they come.
  std::string Bytes(size_t n) {
    if (n > size_) n = size_;
    std::string out(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return out;
  }
  std::string Rest() { return Bytes(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace tv2bk::fuzz

#endif  // TV2BK_FUZZ_FUZZ_SUPPORT_H_
