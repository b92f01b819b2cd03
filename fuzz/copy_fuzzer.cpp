// Fuzzes the whole copy for one recipient, the way the per-recipient step
// builds it: classify_message, build_unsub_url, inject_footer, finish_header
// and assemble_copy, with the fallback to the message's own body.
//
// Invariants:
// - The copy is the finished header, "Envelope-To: <rcpt>" CR LF, the marker
//   line, CR LF and the body, and its first blank line (as split_message
//   finds it) is the one after the marker: the marker is always in the
//   header, so classify_message never takes the copy for list mail again.
// - The finished header ends with a line end, holds no Envelope-To field,
//   writes each To: field as "To: <rcpt>" CR LF, and keeps every other line
//   of the message's header block in order, as the dropping rules say.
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
#include "message/classify.hpp"
#include "message/copy.hpp"
#include "message/raw.hpp"
#include "message/reasons.hpp"
#include "message/text_part.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::ExactBytes;
using fuzz_support::require;

// Every stage is linear in the message; 64 KiB holds hundreds of parts or
// deep nesting while a run stays in the millisecond range.
constexpr std::size_t kMaxInput = 65536;

constexpr std::string_view kSecret = "fuzz-secret";
constexpr std::string_view kGateway = "https://lists.example.org/unsubscribe/";
constexpr std::string_view kListHeader =
    "Precedence: list\r\nList-ID: Announcements <announce.lists.example.org>\r\n";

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
  std::string encoding;
  bool attachment;
};

Facts facts_of(std::string_view header_text) {
  Facts f;
  f.type =
      message::parse_content_type(message::find_header(header_text, "Content-Type").value_or(""));
  const auto cte = message::find_header(header_text, "Content-Transfer-Encoding");
  f.encoding = cte ? base::ascii_fold(*cte) : "7bit";
  // The disposition type is the value's first piece, trimmed and folded,
  // which is what a Content-Type parse makes of its first piece.
  const auto disposition = message::find_header(header_text, "Content-Disposition");
  f.attachment =
      disposition && message::parse_content_type(*disposition).media_type == "attachment";
  return f;
}

std::string rewritten_text(std::string_view body, message::TextKind kind, const Facts& f,
                           const Footer& v) {
  return message::rewrite_text_part(body, kind, f.encoding, v.recipient, v.list_identity, v.link);
}

void expect_multipart(std::string_view body, std::string_view boundary, std::size_t depth,
                      const Footer& v, std::string& out);

// The new body of one part: rewritten when it is text, walked when it is a
// multipart that may be walked, otherwise its old body.
void expect_part_body(const Facts& f, std::string_view body, std::size_t depth, const Footer& v,
                      std::string& out) {
  const std::string& media = f.type.media_type;
  if (!f.attachment) {
    if (media.starts_with("multipart/")) {
      const auto b = f.type.params.find("boundary");
      if (b != f.type.params.end() && !media.starts_with("multipart/signed") &&
          depth < message::kMaxMultipartDepth) {
        expect_multipart(body, b->second, depth + 1, v, out);
        return;
      }
    } else if (media.starts_with("text/plain")) {
      out.append(rewritten_text(body, message::TextKind::kPlain, f, v));
      return;
    } else if (media.starts_with("text/html")) {
      out.append(rewritten_text(body, message::TextKind::kHtml, f, v));
      return;
    }
  }
  out.append(body);
}

// `depth` is the nesting level of `body`, 1 for the message's own body.
void expect_multipart(std::string_view body, std::string_view boundary, std::size_t depth,
                      const Footer& v, std::string& out) {
  const std::string delimiter = "--" + std::string(boundary);
  const std::vector<std::size_t> at = occurrences(body, delimiter);
  if (at.empty()) {
    out.append(body);
    return;
  }
  out.append(body.substr(0, at[0]));
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::size_t after = at[k] + delimiter.size();
    if (body.substr(after, 2) == "--") {
      out.append(body.substr(at[k]));
      return;
    }
    const std::size_t end = k + 1 < at.size() ? at[k + 1] : body.size();
    std::size_t start = end;
    for (std::size_t i = after; i < end; ++i) {
      if (body[i] == '\n') {
        start = i + 1;
        break;
      }
    }
    out.append(body.substr(at[k], start - at[k]));
    const std::string_view range = body.substr(start, end - start);
    const message::MessageSplit split = message::split_message(range);
    const std::string_view header = range.substr(0, split.header_end);
    if (!base::is_valid_utf8(header)) {
      out.append(range);
      continue;
    }
    out.append(range.substr(0, split.body_start));
    expect_part_body(facts_of(header), range.substr(split.body_start), depth, v, out);
  }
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
    if (f.attachment) return {std::nullopt, std::string(message::kReasonNoFooterPlaced)};
    out = rewritten_text(
        body, media.starts_with("text/html") ? message::TextKind::kHtml : message::TextKind::kPlain,
        f, v);
  } else if (media.starts_with("multipart/")) {
    const auto b = f.type.params.find("boundary");
    if (b == f.type.params.end()) return {std::nullopt, std::string(message::kReasonNoBoundary)};
    if (f.attachment || media.starts_with("multipart/signed")) {
      return {std::nullopt, std::string(message::kReasonNoFooterPlaced)};
    }
    expect_multipart(body, b->second, 1, v, out);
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

// The folded field name of a header line: the text before its first colon,
// trimmed (only ASCII white space when the block is not UTF-8).
std::optional<std::string> field_name(std::string_view line, bool utf8) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view raw = line.substr(0, colon);
  return base::ascii_fold(utf8 ? base::trim(raw) : base::trim_ascii(raw));
}

void check_finished_header(std::string_view block, std::string_view finished,
                           std::string_view recipient) {
  const bool utf8 = base::is_valid_utf8(block);
  const std::string to_line = "To: " + std::string(recipient) + "\r\n";
  require(finished.ends_with('\n'), "the finished header ends with a line end");

  // What the dropping rules leave: To: fields become one line each, and
  // Envelope-To fields go, each with its continuation lines.
  std::string want;
  bool dropping = false;
  for (const std::string_view line : lines_of(block)) {
    if (dropping && (line[0] == ' ' || line[0] == '\t')) continue;
    dropping = false;
    const auto name = field_name(line, utf8);
    if (name == "to") {
      want.append(to_line);
      dropping = true;
    } else if (name == "envelope-to") {
      dropping = true;
    } else {
      want.append(line);
    }
  }
  if (!want.ends_with('\n')) want.append("\r\n");
  require(finished == want, "the finished header is the block less the replaced fields");

  // The same, as properties of the result.
  for (const std::string_view line : lines_of(finished)) {
    const auto name = field_name(line, utf8);
    require(name != "envelope-to", "no Envelope-To field is left in the header");
    if (name == "to") require(line == to_line, "every To: field names the recipient alone");
  }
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
    auto injected = message::inject_footer(c.header_text, c.body, recipient, c.list_identity, link);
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
                r == message::kReasonNoListIdentity,
            "classify declines with one of its reasons");
    require((r == message::kReasonNotConfigured) == secret.empty(),
            "an empty secret and only that is reported as not configured");
  }

  const std::string finished = message::finish_header(block, recipient);
  check_finished_header(block, finished, recipient);
  const std::string_view body = new_body ? std::string_view(*new_body) : own_body;
  const std::string copy = message::assemble_copy(finished, recipient, body);

  const std::string tail =
      "Envelope-To: " + std::string(recipient) + "\r\nX-Quill-Injected: 1\r\n\r\n";
  require(copy == finished + tail + std::string(body), "the copy is header, marker, body");
  const message::MessageSplit copy_split = message::split_message(copy);
  require(copy_split.body_start == finished.size() + tail.size(),
          "the copy's header ends with Envelope-To, the marker and a blank line");

  auto again = message::classify_message(copy, kSecret, kGateway);
  require(!again.ok(), "a copy is never list mail to be stamped again");
  if (base::is_valid_utf8(std::string_view(copy).substr(0, copy_split.header_end))) {
    require(again.reason() == message::kReasonAlreadyInjected, "a copy carries the marker");
  }
  return 0;
}
