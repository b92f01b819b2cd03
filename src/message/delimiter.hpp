// Finds every multipart delimiter line of a body in one pass. A line is a
// delimiter of boundary B only when it is "--" B, optionally followed by "--"
// (the close delimiter), then optional spaces and tabs, then its line end or
// the end of the body: "--b-1" is no delimiter of boundary "b", so nested
// boundaries that begin with the outer one cannot split the outer part.
//
// Failures: none. Limits: none; each line is compared once, up to the
// delimiter's length, so time is linear in the body however the body and the
// boundary are made.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace message {

// The offsets, left to right, of the lines of `body` that are delimiter lines
// of `delimiter` ("--" and the boundary): lines that start with it and hold
// nothing after it but an optional "--", spaces and tabs before the line end
// (LF or CR LF) or the end of the body. An empty delimiter matches nowhere.
std::vector<std::size_t> find_delimiters(std::string_view body, std::string_view delimiter);

}  // namespace message
