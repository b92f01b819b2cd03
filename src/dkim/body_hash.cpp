// The body hash; see body_hash.hpp.
#include "dkim/body_hash.hpp"

#include <algorithm>

namespace dkim {

namespace {

// The canonical form is made in slices, so a large part of a message needs
// no second buffer of its size.
constexpr std::size_t kSlice = 64 * 1024;

}  // namespace

void BodyHash::update(std::string_view piece) {
  std::string canonical;
  canonical.reserve(std::min(piece.size(), kSlice) + 64);
  while (!piece.empty()) {
    const std::size_t n = std::min(piece.size(), kSlice);
    canonical.clear();
    canon_.feed(piece.substr(0, n), canonical);
    sha_.update(canonical);
    piece.remove_prefix(n);
  }
}

base::Result<platform::Sha256Digest> BodyHash::finish() {
  std::string rest;
  canon_.finish(rest);
  sha_.update(rest);
  return sha_.finish();
}

}  // namespace dkim
