// DKIM's "relaxed" canonicalisation (RFC 6376, 3.4.2 and 3.4.4): the form of
// header fields and body that a signature covers, so that whitespace a relay
// refolds or trims does not break it. The body is canonicalised as a stream:
// the state at a piece boundary is carried in the object, so a body fed in
// any split gives the same bytes, and a copy of the object continues from
// where the original was.
//
// Line ends: a copy is signed as the server sends it, with CR LF. A line ends
// at LF, with or without a CR before it, so an LF-only copy canonicalises as
// if each LF were CR LF; a CR not followed by LF is an ordinary byte.
//
// Failures: none; every byte string has a canonical form. Linear time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dkim {

// Appends the relaxed form of one header field: `field` is the field as the
// message holds it (name, colon, value, continuation lines; its last line end
// may be there or not). Appends the name in lower case, ":", the value
// unfolded with each run of spaces and tabs made one space and none at
// either end, then CR LF. A field without a colon is taken as all name.
void append_relaxed_header(std::string& out, std::string_view field);

// The relaxed body canonicaliser. feed() appends what is certain so far
// (trailing whitespace and empty lines are held back until a later byte shows
// whether they end the body); finish() appends the rest. Copyable: the copy
// carries the held-back state.
class RelaxedBody {
 public:
  // Appends the canonical bytes of `piece` that are certain to `out`.
  void feed(std::string_view piece, std::string& out);
  // Ends the body: a last line without a line end gets CR LF, empty lines at
  // the end are dropped (an empty body stays empty). The object starts a new
  // body afterwards.
  void finish(std::string& out);

 private:
  void content(std::string_view bytes, std::string& out);
  void end_line(std::string& out);

  std::size_t empty_lines_ = 0;  // empty lines held back
  bool space_ = false;           // a run of whitespace held back
  bool cr_ = false;              // a CR that may start a line end
  bool in_line_ = false;         // the line has content
};

}  // namespace dkim
