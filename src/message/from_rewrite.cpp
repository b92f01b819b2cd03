#include "message/from_rewrite.hpp"

#include <optional>
#include <vector>

#include "base/text.hpp"
#include "message/author.hpp"
#include "message/encoded_word.hpp"
#include "message/raw.hpp"

namespace message {

namespace {

constexpr std::size_t kFoldColumn = 78;

struct FieldPlace {
  std::size_t begin = std::string::npos;
  std::size_t end = std::string::npos;
};

// The first field called `name`: its line and continuation lines.
FieldPlace find_field(std::string_view block, std::string_view name) {
  FieldPlace place;
  bool open = false;  // the field found is still taking continuation lines
  for_each_line(block, [&](std::size_t start, std::size_t end) {
    const std::string_view line = block.substr(start, end - start);
    if (open && is_continuation_line(line)) {
      place.end = end;
      return;
    }
    open = false;
    if (place.begin == std::string::npos && !is_continuation_line(line) &&
        base::ascii_iequals(field_name_of(line), name)) {
      place.begin = start;
      place.end = end;
      open = true;
    }
  });
  return place;
}

// The field's value as written: after the colon, leading blanks and the
// final line end removed, inner folds kept.
std::string_view raw_value(std::string_view field) {
  std::string_view v = field.substr(field.find(':') + 1);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
  return v;
}

// Control characters become spaces; with `at_words` each "@" becomes " at ".
std::string clean_name(std::string_view name, bool at_words) {
  std::string out;
  out.reserve(name.size() + 8);
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '@' && at_words) {
      out += " at ";
    } else if (u < 0x20 || u == 0x7F) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Lays out words on the field's lines: one space between words, a fold
// instead where the line would pass kFoldColumn (never before the first).
class Folder {
 public:
  Folder(std::string& out, std::string_view line_end) : out_(out), line_end_(line_end) {
    out_ += "From:";
    column_ = 5;
  }
  void word(std::string_view w) {
    if (column_ + 1 + w.size() > kFoldColumn && !first_) {
      out_ += line_end_;
      column_ = 0;
    }
    out_ += ' ';
    out_ += w;
    column_ += 1 + w.size();
    first_ = false;
  }

 private:
  std::string& out_;
  std::string_view line_end_;
  std::size_t column_;
  bool first_ = true;
};

std::string from_field(std::string_view phrase, std::string_view list_identity,
                       std::string_view line_end) {
  std::string out;
  Folder fold(out, line_end);
  bool ascii = true;
  for (const char c : phrase) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  if (ascii) {
    std::string quoted = "\"";
    for (const char c : phrase) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    // Folds go before a space of the quoted text, which stays as the
    // continuation line's first blank.
    std::string_view rest = quoted;
    while (!rest.empty()) {
      std::size_t space = rest.find(' ');
      while (space == 0) {
        fold.word("");
        rest.remove_prefix(1);
        space = rest.find(' ');
      }
      fold.word(rest.substr(0, space));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  } else {
    // Every word fits on the first line, after "From: ".
    for (const std::string& w : encode_phrase_words(phrase, kFoldColumn - 6)) fold.word(w);
  }
  std::string address = "<";
  address += list_identity;
  address += '>';
  fold.word(address);
  out += line_end;
  return out;
}

}  // namespace

FromRewrite plan_from_rewrite(std::string_view header_block, std::string_view line_end,
                              std::string_view list_identity) {
  FromRewrite r;
  const FieldPlace from = find_field(header_block, "From");
  r.from_begin = from.begin;
  r.from_end = from.end;

  std::string name;
  if (base::Result<Author> author = read_author(header_block)) {
    name = author.value().name.empty() ? author.value().address : author.value().name;
  } else if (const std::optional<std::string> value = find_header(header_block, "From")) {
    name = *value;
  }
  std::string list_name;
  if (const std::optional<std::string> list_id = find_header(header_block, "List-ID")) {
    list_name = list_id_phrase(*list_id);
  }
  if (list_name.empty()) list_name = list_identity.substr(0, list_identity.rfind('@'));
  std::string phrase = clean_name(name, true);
  if (!phrase.empty()) phrase += " via ";
  phrase += clean_name(list_name, false);
  r.from_field = from_field(phrase, list_identity, line_end);

  if (from.begin == std::string::npos) {
    r.inserted = r.from_field;
    return r;
  }
  const std::string_view original =
      raw_value(header_block.substr(from.begin, from.end - from.begin));
  if (find_field(header_block, "Reply-To").begin == std::string::npos) {
    r.inserted += "Reply-To: ";
    r.inserted += original;
    r.inserted += line_end;
  }
  r.inserted += "X-Original-From: ";
  r.inserted += original;
  r.inserted += line_end;
  return r;
}

FromRewrite plan_from_rewrite(const HeaderBlock& block, std::string_view list_identity) {
  // The fields as the copy carries them, except that a line which starts
  // with a bare CR keeps it: the header walk reads such a line as a field of
  // its own, so it must not become a continuation of the From field here.
  std::string text(block.written);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (block.fields[i] == '\r' && (i == 0 || block.fields[i - 1] == '\n')) text[i] = '\r';
  }
  if (!text.empty() && text.back() != '\n') text.append(block.line_end);
  return plan_from_rewrite(text, block.line_end, list_identity);
}

std::string apply_from_rewrite(std::string_view header_block, const FromRewrite& rewrite) {
  std::string out = rewrite.inserted;
  out.reserve(header_block.size() + rewrite.inserted.size() + rewrite.from_field.size());
  bool dropping = false;
  for_each_line(header_block, [&](std::size_t start, std::size_t end) {
    const std::string_view line = header_block.substr(start, end - start);
    if (rewrite.from_begin != std::string::npos && start >= rewrite.from_begin &&
        start < rewrite.from_end) {
      if (start == rewrite.from_begin) out += rewrite.from_field;
      return;
    }
    if (is_continuation_line(line)) {
      if (!dropping) out += line;
      return;
    }
    dropping = base::ascii_iequals(removable_field_name_of(line), FromRewrite::kDropped);
    if (!dropping) out += line;
  });
  return out;
}

}  // namespace message
