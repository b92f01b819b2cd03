#include "message/delimiter.hpp"

#include <cstring>

namespace message {

std::vector<std::size_t> find_delimiters(std::string_view body, std::string_view delimiter) {
  std::vector<std::size_t> found;
  const std::size_t m = delimiter.size();
  if (m == 0 || body.size() < m) return found;

  // Knuth-Morris-Pratt: fail[k] is the length of the longest proper border of
  // delimiter[0, k].
  std::vector<std::size_t> fail(m, 0);
  for (std::size_t k = 1, len = 0; k < m; ++k) {
    while (len > 0 && delimiter[k] != delimiter[len]) len = fail[len - 1];
    if (delimiter[k] == delimiter[len]) ++len;
    fail[k] = len;
  }

  std::size_t matched = 0;
  std::size_t i = 0;
  const std::size_t n = body.size();
  while (i < n) {
    if (matched == 0) {
      // Between candidates, skip quickly to the delimiter's first byte.
      const void* hit = std::memchr(body.data() + i, delimiter[0], n - i);
      if (hit == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - body.data());
    }
    const char c = body[i];
    while (matched > 0 && c != delimiter[matched]) matched = fail[matched - 1];
    if (c == delimiter[matched]) ++matched;
    ++i;
    if (matched == m) {
      found.push_back(i - m);
      matched = 0;  // occurrences never overlap
    }
  }
  return found;
}

}  // namespace message
