#include "message/address.hpp"

#include "base/text.hpp"

namespace message {

namespace {

constexpr std::string_view kLineBreak = "recipient refused: address holds a line break";
constexpr std::string_view kNotAMailbox = "recipient refused: not a single mail address";

bool is_alpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// A byte of a UTF-8 sequence: the text was checked to be well-formed UTF-8
// before the grammar runs, so such bytes only ever form whole characters.
bool is_non_ascii(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

// Well-formed UTF-8 without a control character (C0, DEL, C1) or a line or
// paragraph separator: none of them belongs in an address, and each could
// start a line of its own in a header or in the log.
bool is_clean_text(std::string_view s) {
  while (!s.empty()) {
    char32_t cp = 0;
    const std::size_t len = base::decode_utf8(s, cp);
    if (len == 0) return false;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return false;
    s.remove_prefix(len);
  }
  return true;
}

// atext, with any UTF-8 character beyond ASCII as well.
bool is_atext(char c) {
  if (is_alpha(c) || is_digit(c) || is_non_ascii(c)) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Dot-string: atoms of atext joined by single dots.
bool is_dot_string(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i + 1] == '.') return false;  // the last byte is no dot
    } else if (!is_atext(s[i])) {
      return false;
    }
  }
  return true;
}

// The length of the Quoted-string that starts `s`, or 0 when there is none.
std::size_t quoted_string_length(std::string_view s) {
  if (s.empty() || s.front() != '"') return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      // quoted-pair: a backslash and one printable ASCII character or space.
      if (i + 1 >= s.size() || s[i + 1] < 0x20 || s[i + 1] > 0x7E) return 0;
      ++i;
    } else if (!is_non_ascii(c) && (c < 0x20 || c > 0x7E)) {
      return 0;
    }
  }
  return 0;  // no closing quote
}

// One label of a domain: letters, digits, hyphens (not at either end), and
// UTF-8 characters for the labels of an internationalized name.
bool is_label(std::string_view s) {
  if (s.empty() || s.front() == '-' || s.back() == '-') return false;
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '-' && !is_non_ascii(c)) return false;
  }
  return true;
}

bool is_domain(std::string_view s) {
  while (true) {
    const std::size_t dot = s.find('.');
    if (!is_label(s.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// Four decimal numbers 0..255 of one to three digits, joined by dots.
bool is_ipv4(std::string_view s) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (s.empty() || s.front() != '.') return false;
      s.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < s.size() && digits < 3 && is_digit(s[digits])) {
      value = value * 10 + static_cast<unsigned>(s[digits] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    s.remove_prefix(digits);
  }
  return s.empty();
}

struct Groups {
  bool ok = false;
  int hex = 0;        // groups of one to four hex digits
  bool ipv4 = false;  // whether an IPv4 address ends them
};

// Groups joined by single colons; the last one may be an IPv4 address when
// `allow_ipv4`. The empty text is no group at all.
Groups parse_groups(std::string_view s, bool allow_ipv4) {
  Groups g;
  while (!s.empty()) {
    const std::size_t colon = s.find(':');
    const std::string_view group = s.substr(0, colon);
    if (colon == std::string_view::npos && allow_ipv4 && group.find('.') != group.npos) {
      if (!is_ipv4(group)) return g;
      g.ipv4 = true;
      break;
    }
    if (group.empty() || group.size() > 4) return g;
    for (char c : group) {
      if (!is_hex(c)) return g;
    }
    ++g.hex;
    if (colon == std::string_view::npos) break;
    s.remove_prefix(colon + 1);
    if (s.empty()) return g;  // a colon at the end
  }
  g.ok = true;
  return g;
}

// IPv6-full, IPv6-comp, IPv6v4-full or IPv6v4-comp.
bool is_ipv6(std::string_view s) {
  const std::size_t gap = s.find("::");
  if (gap == std::string_view::npos) {
    const Groups all = parse_groups(s, true);
    return all.ok && all.hex == (all.ipv4 ? 6 : 8);
  }
  const Groups head = parse_groups(s.substr(0, gap), false);
  const Groups tail = parse_groups(s.substr(gap + 2), true);
  if (!head.ok || !tail.ok) return false;
  // "::" stands for at least two groups of zeros.
  return head.hex + tail.hex <= (tail.ipv4 ? 4 : 6);
}

// The text between "[" and "]": an IPv4 address, "IPv6:" and an IPv6
// address, or a tag, ":" and printable ASCII other than "[", "\", "]" and
// the characters that separate or name addresses in a header.
bool is_address_literal(std::string_view s) {
  if (is_ipv4(s)) return true;
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view tag = s.substr(0, colon);
  const std::string_view content = s.substr(colon + 1);
  if (base::ascii_iequals(tag, "IPv6")) return is_ipv6(content);
  if (tag.empty() || !(is_alpha(tag.back()) || is_digit(tag.back()))) return false;
  for (char c : tag) {
    if (!is_alpha(c) && !is_digit(c) && c != '-') return false;
  }
  if (content.empty()) return false;
  for (char c : content) {
    if (c < 33 || c > 126 || c == '[' || c == '\\' || c == ']') return false;
    // Inside the brackets these are literal text to SMTP, but a header
    // reader that does not know literals would see a second address or a
    // name ("a@[x:b,c@evil.example]"): the one "@" of a recipient is its own.
    if (std::string_view("@,;<>()\"").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool is_mailbox(std::string_view s) {
  std::size_t local = quoted_string_length(s);
  if (local == 0) {
    local = s.find('@');
    if (local == std::string_view::npos || !is_dot_string(s.substr(0, local))) return false;
  }
  if (local >= s.size() || s[local] != '@') return false;
  const std::string_view domain = s.substr(local + 1);
  if (!domain.empty() && domain.front() == '[') {
    if (domain.back() != ']' || domain.size() < 2) return false;
    return is_address_literal(domain.substr(1, domain.size() - 2));
  }
  return is_domain(domain);
}

}  // namespace

std::optional<std::string_view> recipient_refusal(std::string_view recipient) {
  // A line break would start header fields of the sender's choosing (more
  // recipients), and in the log it would forge lines; it keeps a reason of
  // its own, since it is the refusal an administrator needs to trace.
  if (recipient.find_first_of("\r\n") != std::string_view::npos) return kLineBreak;
  // Anything but one mailbox in To: and Envelope-To: would address the copy
  // to more people than the one it is signed for ("a@x.org, b@y.org"), or
  // to nobody the server can deliver to.
  if (!is_clean_text(recipient) || !is_mailbox(recipient)) return kNotAMailbox;
  return std::nullopt;
}

}  // namespace message
