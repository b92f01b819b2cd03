#include "message/charset_multibyte.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include "base/text.hpp"
#include "message/charset_tables.hpp"

namespace message {

namespace {

// How a code found in a table becomes bytes.
enum class Form : std::uint8_t {
  kRaw,      // the code's bytes as they stand
  kRawGr,    // the same, when both bytes are 0xA1 and up (else not held)
  kSjis,     // a JIS X 0208 code (EUC form) rewritten as Shift_JIS
  kJis0212,  // 0x8F, then the code
  kRoman,    // ISO-2022-JP: the byte, in JIS X 0201 Roman
  kJis,      // ISO-2022-JP: the code without its high bits, in JIS X 0208
};

struct Step {
  CodeTableId table;
  Form form;
};

struct Charset {
  std::string_view name;
  std::array<Step, 3> steps;
  std::uint8_t count;
};

// The same list as CHARSET_TABLES in scripts/gen-charset-tables.py, which
// checks it against Python's codecs.
constexpr Charset kCharsets[kMultiByteCharsets] = {
    {"ISO-2022-JP",
     {{{CodeTableId::kJisRoman, Form::kRoman}, {CodeTableId::kJis0208, Form::kJis}}},
     2},
    {"Shift_JIS",
     {{{CodeTableId::kSjisExtra, Form::kRaw}, {CodeTableId::kJis0208, Form::kSjis}}},
     2},
    {"Windows-31J",
     {{{CodeTableId::kCp932Extra, Form::kRaw}, {CodeTableId::kJis0208, Form::kSjis}}},
     2},
    {"EUC-JP",
     {{{CodeTableId::kEucJpExtra, Form::kRaw},
       {CodeTableId::kJis0208, Form::kRaw},
       {CodeTableId::kJis0212, Form::kJis0212}}},
     3},
    {"GB2312", {{{CodeTableId::kGb2312Extra, Form::kRaw}, {CodeTableId::kGb2, Form::kRawGr}}}, 2},
    {"GBK", {{{CodeTableId::kGbkExtra, Form::kRaw}, {CodeTableId::kGb2, Form::kRaw}}}, 2},
    {"GB18030", {{{CodeTableId::kGb2, Form::kRaw}}}, 1},
    {"Big5", {{{CodeTableId::kBig5, Form::kRaw}}}, 1},
    {"EUC-KR", {{{CodeTableId::kKsx1001, Form::kRaw}}}, 1},
    {"windows-949",
     {{{CodeTableId::kUhcExtra, Form::kRaw}, {CodeTableId::kKsx1001, Form::kRaw}}},
     2},
};

// The code `k` steps after `code` in a linear run of `table`: trail bytes are
// numbered through the table's ranges, one row of them per lead byte.
std::uint32_t code_at(std::uint32_t code, std::uint32_t k, const CodeTable& table) {
  std::uint32_t width = 0;
  std::uint32_t index = 0;
  const std::uint32_t trail = code & 0xFF;
  bool found = false;
  for (const TrailRange& r : table.trails) {
    if (r.hi < r.lo) continue;
    if (!found && trail >= r.lo && trail <= r.hi) {
      index = width + (trail - r.lo);
      found = true;
    }
    width += static_cast<std::uint32_t>(r.hi - r.lo) + 1;
  }
  assert(found);
  const std::uint32_t pointer = (code >> 8) * width + index + k;
  const std::uint32_t lead = pointer / width;
  std::uint32_t rest = pointer % width;
  for (const TrailRange& r : table.trails) {
    if (r.hi < r.lo) continue;
    const std::uint32_t size = static_cast<std::uint32_t>(r.hi - r.lo) + 1;
    if (rest < size) return (lead << 8) | (r.lo + rest);
    rest -= size;
  }
  assert(false);
  return 0;
}

enum class Found : std::uint8_t { kNotHeld, kLacks, kCode };

// What `table` says of `cp`: not held (ask the next table), lacked (the
// charset has no code for it) or `code`.
Found find(const CodeTable& table, char32_t cp, std::uint32_t& code) {
  const auto it = std::upper_bound(table.runs.begin(), table.runs.end(), cp,
                                   [](char32_t c, const CodeRun& r) { return c < r.first; });
  if (it == table.runs.begin()) return Found::kNotHeld;
  const CodeRun& run = *(it - 1);
  const std::uint32_t offset = static_cast<std::uint32_t>(cp - run.first);
  if (offset >= run.count) return Found::kNotHeld;
  if (run.data == kLacksRun) return Found::kLacks;
  if ((run.data & kLinearRun) != 0) {
    code = code_at(run.data & 0xFFFF, offset, table);
    return Found::kCode;
  }
  const std::size_t at = run.data + offset;
  assert(at < table.codes.size());
  code = at < table.codes.size() ? table.codes[at] : 0;
  return code != 0 ? Found::kCode : Found::kNotHeld;
}

void append_code(std::string& out, std::uint32_t code) {
  if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

void append_sjis(std::string& out, std::uint32_t euc) {
  const std::uint32_t row = (euc >> 8) - 0xA1;
  const std::uint32_t cell = (euc & 0xFF) - 0xA1;
  const std::uint32_t lead = (row >> 1) + (row < 62 ? 0x81 : 0xC1);
  std::uint32_t trail = 0;
  if (row % 2 == 0) {
    trail = cell + (cell < 63 ? 0x40 : 0x41);
  } else {
    trail = cell + 0x9F;
  }
  out.push_back(static_cast<char>(lead));
  out.push_back(static_cast<char>(trail));
}

void append_four_byte(std::string& out, std::uint32_t index) {
  const std::uint32_t b4 = index % 10;
  index /= 10;
  const std::uint32_t b3 = index % 126;
  index /= 126;
  out.push_back(static_cast<char>(0x81 + index / 10));
  out.push_back(static_cast<char>(0x30 + index % 10));
  out.push_back(static_cast<char>(0x81 + b3));
  out.push_back(static_cast<char>(0x30 + b4));
}

// The number GB18030 gives U+10000; the planes above follow it in order.
constexpr std::uint32_t kGb18030Supplementary = 189000;

// GB18030's four-byte code of a code point without a two-byte one.
void append_gb18030_four_byte(std::string& out, char32_t cp) {
  if (cp >= 0x10000) {
    append_four_byte(out, kGb18030Supplementary + static_cast<std::uint32_t>(cp - 0x10000));
    return;
  }
  const std::span<const FourByteRun> runs = gb18030_four_byte_runs();
  const auto it = std::upper_bound(runs.begin(), runs.end(), cp,
                                   [](char32_t c, const FourByteRun& r) { return c < r.first; });
  assert(it != runs.begin());
  if (it == runs.begin()) {
    out.push_back('?');
    return;
  }
  const FourByteRun& run = *(it - 1);
  append_four_byte(out, run.index + static_cast<std::uint32_t>(cp - run.first));
}

// EUC-KR's spelling of a Hangul syllable KS X 1001 lacks: the filler, then
// its initial consonant, vowel and final consonant (or the filler).
void append_spelled_hangul(std::string& out, char32_t cp) {
  const std::uint32_t s = static_cast<std::uint32_t>(cp - 0xAC00);
  const HangulJamo jamo = euc_kr_jamo();
  append_code(out, 0xA4D4);
  append_code(out, jamo.choseong[s / 588]);
  append_code(out, jamo.jungseong[(s / 28) % 21]);
  append_code(out, jamo.jongseong[s % 28]);
}

// The ISO-2022-JP character sets and the escape sequence that selects each.
enum class JisSet : std::uint8_t { kAscii, kRoman, kJis0208 };

void select(std::string& out, JisSet& current, JisSet wanted) {
  if (current == wanted) return;
  static constexpr std::string_view kEscapes[] = {"\x1B(B", "\x1B(J", "\x1B$B"};
  out.append(kEscapes[static_cast<std::size_t>(wanted)]);
  current = wanted;
}

}  // namespace

std::string_view multi_byte_charset_name(std::uint8_t charset) {
  assert(charset < kMultiByteCharsets);
  return charset < kMultiByteCharsets ? kCharsets[charset].name : std::string_view();
}

void append_multi_byte(std::string& out, std::string_view footer, std::uint8_t charset) {
  assert(charset < kMultiByteCharsets);
  if (charset >= kMultiByteCharsets) return;
  const Charset& cs = kCharsets[charset];
  const auto which = static_cast<MultiByteCharset>(charset);
  JisSet set = JisSet::kAscii;
  out.reserve(out.size() + footer.size() + footer.size() / 2);
  while (!footer.empty()) {
    const auto ascii_end = std::find_if(
        footer.begin(), footer.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const std::size_t run = static_cast<std::size_t>(ascii_end - footer.begin());
    if (run > 0) {
      select(out, set, JisSet::kAscii);
      out.append(footer.substr(0, run));
      footer.remove_prefix(run);
      if (footer.empty()) break;
    }
    char32_t cp = 0;
    const std::size_t len = base::decode_utf8(footer, cp);
    if (len == 0) {  // a stray byte: a character no charset here holds
      footer.remove_prefix(1);
      select(out, set, JisSet::kAscii);
      out.push_back('?');
      continue;
    }
    footer.remove_prefix(len);
    bool written = false;
    bool lacked = false;
    for (std::size_t i = 0; i < cs.count && cp <= 0xFFFF && !written && !lacked; ++i) {
      const Step& step = cs.steps[i];
      const CodeTable& table = code_table(step.table);
      std::uint32_t code = 0;
      const Found found = find(table, cp, code);
      if (found == Found::kLacks) lacked = true;
      if (found != Found::kCode) continue;
      if (step.form == Form::kRawGr && ((code >> 8) < 0xA1 || (code & 0xFF) < 0xA1)) continue;
      switch (step.form) {
        case Form::kRaw:
        case Form::kRawGr:
          append_code(out, code);
          break;
        case Form::kSjis:
          append_sjis(out, code);
          break;
        case Form::kJis0212:
          out.push_back('\x8F');
          append_code(out, code);
          break;
        case Form::kRoman:
          select(out, set, JisSet::kRoman);
          append_code(out, code);
          break;
        case Form::kJis:
          select(out, set, JisSet::kJis0208);
          append_code(out, code & 0x7F7F);
          break;
      }
      written = true;
    }
    if (written) continue;
    if (!lacked && which == MultiByteCharset::kGb18030) {
      append_gb18030_four_byte(out, cp);
    } else if (!lacked && which == MultiByteCharset::kEucKr && cp >= 0xAC00 && cp <= 0xD7A3) {
      append_spelled_hangul(out, cp);
    } else {
      select(out, set, JisSet::kAscii);
      out.push_back('?');
    }
  }
  select(out, set, JisSet::kAscii);
}

}  // namespace message
