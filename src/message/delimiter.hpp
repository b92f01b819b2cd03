// Finds every multipart delimiter in a body in one pass, however the body
// and the boundary are made: crafted mail can pair a long boundary with a
// body of near-matches, which a naive search turns into quadratic work.
//
// Failures: none. Limits: none; time is linear in body plus delimiter.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace message {

// The offsets of `delimiter` in `body`, left to right and never overlapping:
// after each occurrence the search goes on directly behind it. Occurrences
// are found anywhere, not only at the start of a line. An empty delimiter
// matches nowhere.
std::vector<std::size_t> find_delimiters(std::string_view body, std::string_view delimiter);

}  // namespace message
