// Helpers shared by the fuzz targets: stopping on a broken invariant,
// handing the code under test an exact-size copy of its input, and the
// settings the copy targets run with.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace fuzz_support {

// The run's settings for the targets that make copies, and list fields that
// can be put in front of an input so that it is list mail.
inline constexpr std::string_view kSecret = "fuzz-secret";
inline constexpr std::string_view kGateway = "https://lists.example.org/unsubscribe/";
inline constexpr std::string_view kListHeader =
    "Precedence: list\r\nList-ID: Announcements <announce.lists.example.org>\r\n";

// Stops the run naming the broken invariant; libFuzzer keeps the input.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// A copy in a heap block of exactly its size, so that AddressSanitizer sees
// any read past the end of the bytes handed to the code under test.
class ExactBytes {
 public:
  explicit ExactBytes(std::string_view bytes) : data_(new char[bytes.size()]), size_(bytes.size()) {
    if (size_ != 0) std::memcpy(data_.get(), bytes.data(), size_);
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
};

}  // namespace fuzz_support
