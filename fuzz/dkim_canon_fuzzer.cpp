// Fuzzes the relaxed canonicalisation (dkim/canon.hpp) against a plain
// reference written here from RFC 6376 3.4.2 and 3.4.4, step by step on the
// whole text: line ends normalised (a bare LF counts as CR LF), then each
// rule in the RFC's order.
//
// Input: the first byte picks header or body; the next three bytes pick
// where the body is cut into pieces (the streaming canonicaliser must give
// the same bytes in any split, and a copy made at a cut must continue as the
// original does); the rest is the text.
//
// Invariants: the streaming body canonicaliser, fed in pieces, equals the
// reference; so does a copy of it taken at the first cut. The header
// canonicaliser equals the reference for a field with a colon that does not
// begin with whitespace or a line end (a field never does: such a line
// continues the one before it, or ends the header).
//
// Limits: kMaxInput bytes of input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dkim/canon.hpp"

#include "fuzz_support.hpp"

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

bool wsp(char c) {
  return c == ' ' || c == '\t';
}

// Each LF that no CR precedes becomes CR LF.
std::string crlf_lines(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

// Every run of WSP becomes one SP.
std::string one_space(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (wsp(text[i])) {
      if (i == 0 || !wsp(text[i - 1])) out.push_back(' ');
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string trim_end(std::string s) {
  while (!s.empty() && wsp(s.back())) s.pop_back();
  return s;
}

std::string trim_start(std::string s) {
  std::size_t n = 0;
  while (n < s.size() && wsp(s[n])) ++n;
  return s.substr(n);
}

// RFC 6376 3.4.4.
std::string reference_body(std::string_view body) {
  const std::string text = crlf_lines(body);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", pos);
    const bool whole = end != std::string::npos;
    // Reduce whitespace: runs to one SP, none at the end of the line.
    const std::string line =
        trim_end(one_space(std::string_view(text).substr(pos, whole ? end - pos : text.npos)));
    if (whole) {
      out += line + "\r\n";
      pos = end + 2;
      continue;
    }
    // A last line without CRLF gets one when anything is left of it.
    if (!line.empty()) out += line + "\r\n";
    break;
  }
  // Ignore all empty lines at the end of the body.
  while (out.size() >= 4 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0)
    out.resize(out.size() - 2);
  if (out == "\r\n") out.clear();
  return out;
}

// RFC 6376 3.4.2, for a field with a colon.
std::string reference_header(std::string_view field) {
  std::string text = crlf_lines(field);
  // Unfold: every line end goes.
  std::string unfolded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      ++i;
      continue;
    }
    unfolded.push_back(text[i]);
  }
  const std::size_t colon = unfolded.find(':');
  std::string name = unfolded.substr(0, colon);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::string value = unfolded.substr(colon + 1);
  return trim_end(one_space(name)) + ":" + trim_start(trim_end(one_space(value))) + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > kMaxInput) return 0;
  const bool header = (data[0] & 1) != 0;
  const fuzz_support::ExactBytes bytes(
      std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4));
  const std::string_view text = bytes.view();

  if (header) {
    if (text.empty() || wsp(text[0]) || text[0] == '\r' || text[0] == '\n' ||
        text.find(':') == std::string_view::npos)
      return 0;
    std::string got;
    dkim::append_relaxed_header(got, text);
    fuzz_support::require(got == reference_header(text), "relaxed header matches the reference");
    return 0;
  }

  std::size_t cuts[3];
  for (int i = 0; i < 3; ++i) cuts[i] = text.size() * data[1 + i] / 255;
  std::sort(cuts, cuts + 3);
  dkim::RelaxedBody canon;
  std::string got;
  std::string copied;
  dkim::RelaxedBody copy;
  std::size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    canon.feed(text.substr(from, cuts[i] - from), got);
    from = cuts[i];
    if (i == 0) {
      copy = canon;
      copied = got;
    }
  }
  canon.feed(text.substr(from), got);
  canon.finish(got);
  copy.feed(text.substr(cuts[0]), copied);
  copy.finish(copied);
  const std::string want = reference_body(text);
  fuzz_support::require(got == want, "streaming relaxed body matches the reference");
  fuzz_support::require(copied == want, "a copy taken at a cut continues as the original");
  return 0;
}
