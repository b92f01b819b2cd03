// Fuzzes the reference copy for one recipient: classify_message,
// build_unsub_url, inject_footer and copy_header, with the
// fallback to the message's own body. The program does not write its copies
// this way: the per-recipient step renders them from a plan (plan_copies and
// CopyRenderer), and the plan target requires those copies to be this
// reference byte for byte. Here the reference itself is held to invariants
// of its own, with a MIME walk and header rules written out independently of
// the program's.
//
// Invariants, for every message the run writes copies of (one with a header
// field; the others are refused before any copy is made):
// - The copy is its header and the body. The header opens with
//   "Envelope-To: <rcpt>" and the marker line, keeps the message's lines in
//   order as the dropping rules say (one To: line, no Envelope-To, bare CRs
//   as spaces), ends with a blank line in the line ends the message's header
//   uses, and that blank line is the copy's first (as split_message finds
//   it): the marker is always in the header, so classify_message never takes
//   the copy for list mail again.
// - Without a footer the body is the message's body byte for byte. With one,
//   the body is the message's body with only the bodies of its text parts
//   replaced by rewrite_text_part's result: preamble, delimiter lines, part
//   headers, epilogue and every part that is not text, is an attachment, is
//   signed content, has a header block that is not UTF-8 or lies deeper than
//   the nesting limit are carried over unchanged. Delimiters are found here
//   by a search of this file's own.
// - The reason, when there is one, is the one the dispatch rules give, and
//   "no text part took a footer" exactly when the body would not change.
//
// Limits: kMaxInput bytes of input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "link/url.hpp"
#include "message/charset.hpp"
#include "message/classify.hpp"
#include "message/footer.hpp"
#include "message/gate.hpp"
#include "message/raw.hpp"
#include "message/reasons.hpp"
#include "message/relabel.hpp"
#include "message/text_part.hpp"
#include "testing/reference_copy.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::ExactBytes;
using fuzz_support::kGateway;
using fuzz_support::kListHeader;
using fuzz_support::kSecret;
using fuzz_support::require;

// Every stage is linear in the message; 64 KiB holds hundreds of parts or
// deep nesting while a run stays in the millisecond range.
constexpr std::size_t kMaxInput = 65536;

// Recipients as parse_rule_args leaves them (no line break, no enclosing
// angle brackets): plain, mixed case, full of markup and quotes, not UTF-8.
constexpr std::string_view kRecipients[] = {
    "ann@example.org",
    "Ann.Example+list@EXAMPLE.org",
    "o'neil \"x\" & <y>@ex\xC3\xA4mple.org",
    "b\xFF@example.org",
};

// Left-to-right, non-overlapping occurrences of `needle` (not empty), by
// Knuth-Morris-Pratt so that crafted bodies cannot make this check slow.
std::vector<std::size_t> occurrences(std::string_view hay, std::string_view needle) {
  std::vector<std::size_t> fail(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = fail[k - 1];
    if (needle[i] == needle[k]) ++k;
    fail[i] = k;
  }
  std::vector<std::size_t> found;
  for (std::size_t i = 0, k = 0; i < hay.size(); ++i) {
    while (k > 0 && hay[i] != needle[k]) k = fail[k - 1];
    if (hay[i] == needle[k]) ++k;
    if (k == needle.size()) {
      found.push_back(i + 1 - k);
      k = 0;  // the next search starts right behind this one
    }
  }
  return found;
}

struct Footer {
  std::string_view recipient, list_identity, link;
};

struct Facts {
  message::ContentType type;
  bool has_type;  // a Content-Type field
  std::string encoding;
  bool file;                     // attached, or named by filename / name
  message::PartCharset charset;  // of the Content-Type's charset parameter
};

// Whether `params` names `name` plainly or in an RFC 2231 form ("name*",
// "name*0", "name*0*").
bool names(const message::ContentType& type, std::string_view name) {
  for (const auto& [key, value] : type.params) {
    if (key == name ||
        (key.size() > name.size() && key.starts_with(name) && key[name.size()] == '*')) {
      return true;
    }
  }
  return false;
}

Facts facts_of(std::string_view header_text) {
  Facts f;
  const auto type = message::find_header(header_text, "Content-Type");
  f.type = message::parse_content_type(type.value_or(""));
  f.has_type = type.has_value();
  const auto cte = message::find_header(header_text, "Content-Transfer-Encoding");
  f.encoding = cte ? base::ascii_fold(*cte) : "7bit";
  // The disposition type is the value's first piece, trimmed and folded,
  // which is what a Content-Type parse makes of its first piece.
  const message::ContentType disposition = message::parse_content_type(
      message::find_header(header_text, "Content-Disposition").value_or(""));
  f.file = disposition.media_type == "attachment" || names(disposition, "filename") ||
           names(f.type, "name");
  const auto charset = f.type.params.find("charset");
  f.charset = message::classify_charset(charset == f.type.params.end() ? "" : charset->second);
  return f;
}

// The text part's new body, or its old one when it cannot take a footer;
// `header` (the part's header block and separator, empty for the message's
// own body) becomes what the copy carries for it. Text labelled US-ASCII or
// without a charset takes a UTF-8 footer and is relabelled when it is plain
// and valid UTF-8, "?" or references otherwise; a 7bit part that gets 8-bit
// bytes says 8bit. The edits' bytes are relabel.hpp's (pinned by its tests).
std::string rewritten_text(std::string_view body, message::TextKind kind, const Facts& f,
                           const Footer& v, std::string& header, std::string_view own_fields = {}) {
  if (!message::takes_footer(f.charset)) return std::string(body);
  const message::Codec codec = message::codec_for(f.encoding);
  std::optional<std::string> decoded;
  if (codec != message::Codec::kNone) {
    decoded = message::decode_text(body, codec);
    if (!decoded.has_value()) return std::string(body);
  }
  const std::string_view text = decoded ? std::string_view(*decoded) : body;
  message::PartCharset charset = f.charset;
  const auto label = f.type.params.find("charset");
  const std::string value = label == f.type.params.end() ? "" : label->second;
  message::LabelChange change;
  if (base::trim_ascii(value).empty() || message::is_us_ascii_label(value)) {
    change.relabel = kind == message::TextKind::kPlain && base::is_valid_utf8(text);
    charset = change.relabel
                  ? message::PartCharset{}
                  : message::PartCharset{message::CharsetClass::kOtherAsciiCompatible, 0};
  }
  change.to_8bit = codec == message::Codec::kNone && f.encoding == "7bit";
  const std::string utf8 = kind == message::TextKind::kPlain
                               ? message::render_text_footer(v.recipient, v.list_identity, v.link)
                               : message::render_html_footer(v.recipient, v.list_identity, v.link);
  std::optional<std::vector<message::HeaderEdit>> edits;
  if (!header.empty() && (change.relabel || change.to_8bit)) {
    const std::size_t fields = header.starts_with("\n") ? 0
                               : header.starts_with("\r\n")
                                   ? 0
                                   : message::split_message(header).header_end;
    const std::string_view eol = message::header_line_end(header);
    edits = message::label_edits(std::string_view(header).substr(0, fields), eol, change);
    if (!edits.has_value()) {
      charset = message::PartCharset{message::CharsetClass::kOtherAsciiCompatible, 0};
      change.relabel = false;
      if (change.to_8bit) {
        edits = message::label_edits(std::string_view(header).substr(0, fields), eol, change);
      }
    }
    if (edits.has_value()) edits = message::place_part_edits(*edits, fields, eol);
  } else if (change.relabel) {
    // The message's own header is not compared here; only the charset counts.
    if (!message::label_edits(own_fields, "\r\n", change).has_value()) {
      charset = message::PartCharset{message::CharsetClass::kOtherAsciiCompatible, 0};
    }
  }
  const std::string written = message::footer_in_charset(utf8, kind, charset);
  if (edits.has_value() && !message::is_ascii(written))
    header = message::apply_edits(header, *edits);
  return message::rewrite_text_part(body, kind, f.encoding, written);
}

// A part's new body if it takes a footer; `takes` tells whether it does
// (every footer placed changes the bytes, so a body that comes back as it
// was took none).
struct Rewritten {
  std::string body;
  bool takes;
  std::string header{};  // the part's header block and separator as the copy carries them
};

Rewritten expect_multipart(std::string_view body, std::string_view boundary, std::string_view media,
                           std::size_t depth, const Footer& v);

// The new body of one part: rewritten when it is text, walked when it is a
// multipart that may be walked, otherwise its old body.
Rewritten expect_part_body(const Facts& f, std::string_view header, std::string_view body,
                           std::size_t depth, bool digest, const Footer& v) {
  const std::string& media = f.type.media_type;
  const bool untyped_text =
      !f.has_type && !digest && body.find_first_not_of(" \t\r\n") != std::string_view::npos;
  if (!f.file && untyped_text) {
    std::string edited(header);
    std::string out = rewritten_text(body, message::TextKind::kPlain, f, v, edited);
    const bool takes = out != body;
    return {std::move(out), takes, std::move(edited)};
  }
  if (!f.file) {
    if (media.starts_with("multipart/")) {
      const auto b = f.type.params.find("boundary");
      if (b != f.type.params.end() && !media.starts_with("multipart/signed") &&
          depth < message::kMaxMultipartDepth) {
        Rewritten r = expect_multipart(body, b->second, media, depth + 1, v);
        r.header = header;
        return r;
      }
    } else if (media.starts_with("text/plain") || media.starts_with("text/html")) {
      std::string edited(header);
      std::string out = rewritten_text(
          body,
          media.starts_with("text/html") ? message::TextKind::kHtml : message::TextKind::kPlain, f,
          v, edited);
      const bool takes = out != body;
      return {std::move(out), takes, std::move(edited)};
    }
  }
  return {std::string(body), false, std::string(header)};
}

// The delimiter lines of `body`: occurrences at the start of a line followed
// by an optional "--", spaces and tabs, and the line end or the body's end.
std::vector<std::size_t> delimiter_lines(std::string_view body, std::string_view delimiter) {
  std::vector<std::size_t> out;
  for (const std::size_t at : occurrences(body, delimiter)) {
    if (at > 0 && body[at - 1] != '\n') continue;
    std::string_view tail = body.substr(at + delimiter.size());
    tail = tail.substr(
        0, tail.find('\n') == std::string_view::npos ? tail.size() : tail.find('\n') + 1);
    if (tail.starts_with("--")) tail.remove_prefix(2);
    while (!tail.empty() && (tail[0] == ' ' || tail[0] == '\t')) tail.remove_prefix(1);
    if (tail.empty() || tail == "\n" || tail == "\r\n") out.push_back(at);
  }
  return out;
}

// `depth` is the nesting level of `body`, 1 for the message's own body. Of
// the parts that take a footer all keep it in a multipart/alternative, only
// the last one otherwise.
Rewritten expect_multipart(std::string_view body, std::string_view boundary, std::string_view media,
                           std::size_t depth, const Footer& v) {
  const bool views = media.starts_with("multipart/alternative");
  const bool digest = media.starts_with("multipart/digest");
  const std::string delimiter = "--" + std::string(boundary);
  const std::vector<std::size_t> at = delimiter_lines(body, delimiter);
  if (at.empty()) return {std::string(body), false};
  // Each part: the bytes before its body as they stand, its old body and
  // what it becomes.
  struct Part {
    std::string_view lead, old_body;
    Rewritten now;
    std::size_t delimiter_line = 0;  // the size of the lead's delimiter line
  };
  std::vector<Part> parts;
  std::string_view tail;  // closing delimiter and epilogue
  const std::string_view preamble = body.substr(0, at[0]);
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::size_t after = at[k] + delimiter.size();
    if (body.substr(after, 2) == "--") {
      tail = body.substr(at[k]);
      break;
    }
    const std::size_t end = k + 1 < at.size() ? at[k + 1] : body.size();
    std::size_t start = end;
    for (std::size_t i = after; i < end; ++i) {
      if (body[i] == '\n') {
        start = i + 1;
        break;
      }
    }
    const std::string_view range = body.substr(start, end - start);
    message::MessageSplit split = message::split_message(range);
    if (range.starts_with("\n")) split = {0, 1};  // an empty first line: an empty header
    if (range.starts_with("\r\n")) split = {0, 2};
    const std::string_view header = range.substr(0, split.header_end);
    if (!base::is_valid_utf8(header)) {
      parts.push_back({body.substr(at[k], end - at[k]), {}, {"", false}});
      continue;
    }
    const std::string_view old_body = range.substr(split.body_start);
    parts.push_back({body.substr(at[k], start - at[k] + split.body_start), old_body,
                     expect_part_body(facts_of(header), range.substr(0, split.body_start), old_body,
                                      depth, digest, v),
                     start - at[k]});
  }
  std::size_t last = parts.size();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].now.takes) last = k;
  }
  Rewritten out{std::string(preamble), last < parts.size()};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const bool keeps = parts[k].now.takes && (views || k == last);
    // The delimiter line as it stands, then the header as the part keeps it.
    const std::string_view lead = parts[k].lead;
    if (keeps) {
      out.body.append(lead.substr(0, parts[k].delimiter_line));
      out.body.append(parts[k].now.header);
    } else {
      out.body.append(lead);
    }
    out.body.append(keeps ? std::string_view(parts[k].now.body) : parts[k].old_body);
  }
  out.body.append(tail);
  return out;
}

// The new body inject_footer must give, or the reason it must decline with.
struct Expected {
  std::optional<std::string> body;
  std::string reason;
};

Expected expect_inject(std::string_view header_text, std::string_view body, const Footer& v) {
  const Facts f = facts_of(header_text);
  const std::string& media = f.type.media_type;
  std::string out;
  if (media.empty() || media.starts_with("text/plain") || media.starts_with("text/html")) {
    if (f.file) return {std::nullopt, std::string(message::kReasonNoFooterPlaced)};
    std::string own_header;  // the message's own: checked by the header rules, not here
    out = rewritten_text(
        body, media.starts_with("text/html") ? message::TextKind::kHtml : message::TextKind::kPlain,
        f, v, own_header, header_text);
  } else if (media.starts_with("multipart/")) {
    const auto b = f.type.params.find("boundary");
    if (b == f.type.params.end()) return {std::nullopt, std::string(message::kReasonNoBoundary)};
    if (f.file || media.starts_with("multipart/signed")) {
      return {std::nullopt, std::string(message::kReasonNoFooterPlaced)};
    }
    out = expect_multipart(body, b->second, media, 1, v).body;
  } else {
    return {std::nullopt, std::string(message::kReasonUnsupportedMimePrefix) + media};
  }
  if (out == body) return {std::nullopt, std::string(message::kReasonNoFooterPlaced)};
  return {std::move(out), ""};
}

std::vector<std::string_view> lines_of(std::string_view block) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < block.size()) {
    const std::size_t lf = block.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? block.size() : lf + 1;
    lines.push_back(block.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

// The folded field name of a header line as the fields a copy drops are
// named: the text before its first colon, trimmed of Unicode white space,
// NUL and the Latin-1 bytes 0x85 and 0xA0, whatever the block's bytes.
std::optional<std::string> field_name(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view raw = line.substr(0, colon);
  constexpr std::string_view kBytes("\0\x85\xA0", 3);
  for (std::size_t before = raw.size() + 1; raw.size() != before;) {
    before = raw.size();
    raw = base::trim(raw);
    if (!raw.empty() && kBytes.find(raw.front()) != std::string_view::npos) raw.remove_prefix(1);
    if (!raw.empty() && kBytes.find(raw.back()) != std::string_view::npos) raw.remove_suffix(1);
  }
  return base::ascii_fold(raw);
}

// The line end of the lines the program writes, read plainly: the header
// block as split_message cuts it (less a CR before an LF LF blank line) and
// the line break that ends its last line; CR LF unless every one is a bare LF.
std::string_view written_line_end(std::string_view msg, const message::MessageSplit& split) {
  std::string_view block = msg.substr(0, split.header_end);
  const std::string_view separator =
      msg.substr(split.header_end, split.body_start - split.header_end);
  bool crlf_end = separator == "\r\n\r\n";
  if (separator == "\n\n" && block.ends_with('\r')) {
    block.remove_suffix(1);
    crlf_end = true;
  }
  bool any = !separator.empty();
  bool all_bare = !crlf_end;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] != '\n') continue;
    any = true;
    if (i > 0 && block[i - 1] == '\r') all_bare = false;
  }
  return any && all_bare ? "\n" : "\r\n";
}

// The copy's header as the rules say, without return path or one-click
// fields: Envelope-To and the marker first, then the block's lines with the
// first To: field as one line for the recipient, later To: fields and every
// Envelope-To field left out (continuation lines with them), a continuation
// line never a field and left out before the first field, bare CRs as
// spaces.
std::string expected_header(std::string_view msg, std::string_view recipient) {
  const message::MessageSplit split = message::split_message(msg);
  std::string_view block = msg.substr(0, split.header_end);
  if (msg.substr(split.header_end, 2) == "\n\n" && block.ends_with('\r')) block.remove_suffix(1);
  const std::string eol(written_line_end(msg, split));
  std::string want = "Envelope-To: " + std::string(recipient) + eol + "X-Quill-Injected: 1" + eol;
  bool dropping = true;  // no field yet: a continuation line would join ours
  bool seen_to = false;
  std::string kept;
  for (const std::string_view line : lines_of(block)) {
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    if (continuation) {
      if (!dropping) kept.append(line);
      continue;
    }
    const auto name = field_name(line);
    dropping = name == "to" || name == "envelope-to";
    if (name == "to" && !seen_to) {
      seen_to = true;
      kept.append("To: " + std::string(recipient) + eol);
    } else if (!dropping) {
      kept.append(line);
    }
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == '\r' && (i + 1 == kept.size() || kept[i + 1] != '\n')) kept[i] = ' ';
  }
  want.append(kept);
  if (!kept.empty() && kept.back() != '\n') want.append(eol);
  want.append(eol);
  return want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return -1;
  // First byte: bits 0-1 the recipient, bit 2 put list headers in front,
  // bit 3 run without a secret.
  const unsigned select = data[0];
  const std::string_view recipient = kRecipients[select & 3];
  const std::string_view secret = (select & 8) ? std::string_view() : kSecret;
  std::string input;
  if (select & 4) input.append(kListHeader);
  input.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ExactBytes exact(input);
  const std::string_view msg = exact.view();

  const message::MessageSplit split = message::split_message(msg);
  const std::string_view block = msg.substr(0, split.header_end);
  const std::string_view own_body = msg.substr(split.body_start);

  std::optional<std::string> new_body;
  auto classified = message::classify_message(msg, secret, kGateway);
  if (classified.ok()) {
    const message::Classified& c = classified.value();
    require(c.header_text == block && c.body == own_body, "classify cuts where split_message does");
    const std::string link =
        link::build_unsub_url(kGateway, secret, c.list_identity, recipient).value();
    const Footer v{recipient, c.list_identity, link};
    auto injected =
        testing_support::inject_footer(c.header_text, c.body, recipient, c.list_identity, link);
    const Expected want = expect_inject(c.header_text, c.body, v);
    if (injected.ok()) {
      require(want.body.has_value(), "a footer only where the dispatch rules place one");
      require(injected.value() == *want.body,
              "only text part bodies change; every other byte is carried over");
      require(injected.value() != c.body, "a footer placed changes the body");
      new_body = injected.take();
    } else {
      require(!want.body.has_value(), "no footer declined where the rules place one");
      require(injected.reason() == want.reason, "the reason the dispatch rules give");
    }
  } else {
    const std::string& r = classified.reason();
    require(r == message::kReasonNotConfigured || r == message::kReasonHeadersNotUtf8 ||
                r == message::kReasonAlreadyInjected || r == message::kReasonNotListMessage ||
                r == message::kReasonAmbiguousListIdentity || r == message::kReasonNoListIdentity,
            "classify declines with one of its reasons");
    require((r == message::kReasonNotConfigured) == secret.empty(),
            "an empty secret and only that is reported as not configured");
  }

  const std::string header = testing_support::copy_header(msg, recipient);
  // A message without a header field (it may start with a blank line) gets
  // no copies at all: the run refuses it before any copy is made.
  if (message::message_refusal(msg, true).has_value()) return 0;
  require(header == expected_header(msg, recipient), "the copy's header is as the rules say");
  for (const std::string_view line : lines_of(header)) {
    if (line[0] == ' ' || line[0] == '\t') continue;  // part of the field before it
    const auto name = field_name(line);
    if (name == "to") {
      require(line.starts_with("To: " + std::string(recipient) + "\r") ||
                  line == "To: " + std::string(recipient) + "\n",
              "a To: field names the recipient alone");
    }
  }
  const std::string_view body = new_body ? std::string_view(*new_body) : own_body;
  const std::string copy = header + std::string(body);
  const message::MessageSplit copy_split = message::split_message(copy);
  require(copy_split.body_start == header.size(),
          "the copy's first blank line is the one that ends its header");
  require(copy.starts_with("Envelope-To: " + std::string(recipient)) &&
              std::string_view(copy).substr(0, copy_split.header_end).find("X-Quill-Injected: 1") !=
                  std::string_view::npos,
          "Envelope-To and the marker open the copy's header");

  auto again = message::classify_message(copy, kSecret, kGateway);
  require(!again.ok(), "a copy is never list mail to be stamped again");
  if (base::is_valid_utf8(std::string_view(copy).substr(0, copy_split.header_end))) {
    require(again.reason() == message::kReasonAlreadyInjected, "a copy carries the marker");
  }
  return 0;
}
