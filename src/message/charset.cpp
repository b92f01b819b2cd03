#include "message/charset.hpp"

#include <algorithm>
#include <cassert>

#include "base/text.hpp"
#include "message/charset_multibyte.hpp"
#include "message/charset_tables.hpp"

namespace message {

namespace {

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

const CharsetName* find_name(std::string_view key) {
  const std::span<const CharsetName> names = charset_names();
  const auto it =
      std::lower_bound(names.begin(), names.end(), key,
                       [](const CharsetName& entry, std::string_view k) { return entry.key < k; });
  return (it != names.end() && it->key == key) ? &*it : nullptr;
}

void append_reference(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char digits[8];
  std::size_t n = 0;
  do {
    digits[n++] = kHex[cp & 0xF];
    cp >>= 4;
  } while (cp != 0);
  out.append("&#x");
  while (n > 0) out.push_back(digits[--n]);
  out.push_back(';');
}

// The byte `cp` has in the table, or '?' when the charset lacks it.
char single_byte_of(const SingleByteTable& table, char32_t cp) {
  for (std::size_t i = 0; i < 128; ++i) {
    if (table.high[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// The value without enclosing white space and one pair of quotes.
std::string_view unquoted(std::string_view value) {
  value = base::trim_ascii(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = base::trim_ascii(value.substr(1, value.size() - 2));
  }
  return value;
}

}  // namespace

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string normalize_charset_name(std::string_view value) {
  value = unquoted(value);
  std::string key;
  key.reserve(value.size());
  bool gap = false;
  for (const char raw : value) {
    if (static_cast<unsigned char>(raw) >= 0x80) return {};
    const char c = base::ascii_lower(raw);
    if (!is_key_char(c)) {
      gap = true;
      continue;
    }
    if (gap && !key.empty()) key.push_back('_');
    key.push_back(c);
    gap = false;
  }
  return key;
}

PartCharset classify_charset(std::string_view value) {
  if (unquoted(value).empty()) return {CharsetClass::kUtf8Compatible, 0};
  std::string key = normalize_charset_name(value);
  const CharsetName* name = find_name(key);
  if (name == nullptr && key.find('.') != std::string::npos) {
    // Python's lookup tries its aliases once more with "." read as "_"
    // ("iso.8859.1" finds "iso_8859_1").
    std::replace(key.begin(), key.end(), '.', '_');
    name = find_name(key);
  }
  // An unknown name is most likely an ASCII-compatible legacy charset (the
  // ones that are not are listed by name), so it gets a footer whose
  // non-ASCII characters are left out rather than none at all.
  if (name == nullptr) return {CharsetClass::kOtherAsciiCompatible, 0};
  return {name->cls, name->table};
}

std::string_view single_byte_charset_name(std::uint8_t table) {
  const std::span<const SingleByteTable> tables = single_byte_tables();
  assert(table < tables.size());
  return table < tables.size() ? tables[table].name : std::string_view();
}

std::string_view charset_name(PartCharset charset) {
  switch (charset.cls) {
    case CharsetClass::kSingleByte:
      return single_byte_charset_name(charset.table);
    case CharsetClass::kMultiByte:
      return multi_byte_charset_name(charset.table);
    case CharsetClass::kUtf8Compatible:
    case CharsetClass::kNoFooter:
    case CharsetClass::kOtherAsciiCompatible:
      break;
  }
  return {};
}

void append_footer_in_charset(std::string& out, std::string_view footer, TextKind kind,
                              PartCharset charset) {
  assert(charset.cls != CharsetClass::kNoFooter);
  if (charset.cls == CharsetClass::kNoFooter) return;
  if (charset.cls == CharsetClass::kUtf8Compatible || is_ascii(footer)) {
    out.append(footer);
    return;
  }
  if (charset.cls == CharsetClass::kMultiByte && kind == TextKind::kPlain) {
    append_multi_byte(out, footer, charset.table);
    return;
  }
  const SingleByteTable* table = nullptr;
  if (charset.cls == CharsetClass::kSingleByte && kind == TextKind::kPlain) {
    const std::span<const SingleByteTable> tables = single_byte_tables();
    assert(charset.table < tables.size());
    if (charset.table < tables.size()) table = &tables[charset.table];
  }
  out.reserve(out.size() + footer.size() + footer.size() / 2);
  while (!footer.empty()) {
    // The ASCII run up to the next character that needs writing anew: a
    // footer is mostly ASCII, and every recipient's copy pays for this loop.
    const std::size_t run = static_cast<std::size_t>(
        std::find_if(footer.begin(), footer.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
        footer.begin());
    out.append(footer.substr(0, run));
    footer.remove_prefix(run);
    if (footer.empty()) break;
    char32_t cp = 0;
    std::size_t len = base::decode_utf8(footer, cp);
    if (len == 0) {  // a stray byte: one character no charset here holds
      cp = 0xFFFD;
      len = 1;
    }
    footer.remove_prefix(len);
    if (kind == TextKind::kHtml) {
      append_reference(out, cp);
    } else if (table != nullptr) {
      out.push_back(single_byte_of(*table, cp));
    } else {
      out.push_back('?');
    }
  }
}

std::string footer_in_charset(std::string_view footer, TextKind kind, PartCharset charset) {
  std::string out;
  append_footer_in_charset(out, footer, kind, charset);
  return out;
}

}  // namespace message
