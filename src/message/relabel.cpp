#include "message/relabel.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "message/charset.hpp"
#include "message/parameters.hpp"
#include "message/raw.hpp"
#include "message/text_part.hpp"

namespace message {

namespace {

// One field of a header block: [start, end) with its continuation lines and
// line end; `content_end` leaves the line end out.
struct FieldSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t content_end = 0;
  std::size_t colon = 0;
  bool found = false;
};

std::size_t content_end_of(std::string_view fields, std::size_t end) {
  if (end > 0 && fields[end - 1] == '\n') --end;
  if (end > 0 && fields[end - 1] == '\r') --end;
  return end;
}

// The first field called `name` (ASCII folding, trimmed).
FieldSpan find_field(std::string_view fields, std::string_view name) {
  FieldSpan span;
  bool in_match = false;
  for_each_line(fields, [&](std::size_t start, std::size_t end) {
    const std::string_view line = fields.substr(start, end - start);
    if (is_continuation_line(line)) {
      if (in_match) span.end = end;
      return;
    }
    in_match = false;
    if (span.found) return;
    if (base::ascii_iequals(field_name_of(line), name)) {
      span = {start, end, 0, start + line.find(':'), true};
      in_match = true;
    }
  });
  if (span.found) span.content_end = content_end_of(fields, span.end);
  return span;
}

}  // namespace

bool is_us_ascii_label(std::string_view value) {
  // The normalized forms (normalize_charset_name) of the registry's names
  // and aliases for US-ASCII, and the common "ascii".
  static constexpr std::array<std::string_view, 13> kNames = {
      "ansi_x3.4_1968", "ansi_x3.4_1986",   "ascii",    "cp367", "csascii",  "ibm367",
      "iso646_us",      "iso_646.irv_1991", "iso_ir_6", "us",    "us_ascii", "646",
      "iso_646.irv"};
  const std::string key = normalize_charset_name(value);
  return !key.empty() && std::find(kNames.begin(), kNames.end(), key) != kNames.end();
}

std::optional<std::vector<HeaderEdit>> label_edits(std::string_view fields,
                                                   std::string_view line_end, LabelChange change) {
  std::vector<HeaderEdit> edits;
  std::string added;
  const auto add_field = [&](std::string_view text) {
    added.append(text);
    added.append(line_end);
  };
  if (change.mime_version && !find_field(fields, "MIME-Version").found) {
    add_field("MIME-Version: 1.0");
  }
  if (change.relabel) {
    const FieldSpan type = find_field(fields, "Content-Type");
    if (!type.found) {
      add_field("Content-Type: text/plain; charset=utf-8");
    } else {
      const std::size_t value_at = type.colon + 1;
      const ScannedValue scanned =
          scan_parameters(fields.substr(value_at, type.content_end - value_at));
      const ScannedParameter* charset = nullptr;
      for (const ScannedParameter& p : scanned.params) {
        if (p.name == "charset" || p.name == "charset*") charset = &p;
        if (p.name.starts_with("charset*") && p.name != "charset*") return std::nullopt;
      }
      if (charset == nullptr) {
        edits.push_back({type.content_end, 0, "; charset=utf-8"});
      } else if (charset->name == "charset") {
        edits.push_back(
            {value_at + charset->value_begin, charset->value_end - charset->value_begin, "utf-8"});
      } else {
        edits.push_back({value_at + charset->name_begin, charset->value_end - charset->name_begin,
                         "charset=utf-8"});
      }
    }
  }
  if (change.to_8bit) {
    const FieldSpan cte = find_field(fields, "Content-Transfer-Encoding");
    if (!cte.found) {
      add_field("Content-Transfer-Encoding: 8bit");
    } else {
      std::string replacement(fields.substr(cte.start, cte.colon - cte.start));
      replacement.append(": 8bit");
      if (cte.content_end < cte.end) replacement.append(line_end);
      edits.push_back(
          {cte.start, cte.content_end < cte.end ? cte.end - cte.start : cte.content_end - cte.start,
           std::move(replacement)});
    }
  }
  std::sort(edits.begin(), edits.end(),
            [](const HeaderEdit& a, const HeaderEdit& b) { return a.offset < b.offset; });
  if (!added.empty()) edits.push_back({kAfterLastField, 0, std::move(added)});
  return edits;
}

std::vector<HeaderEdit> place_part_edits(std::vector<HeaderEdit> edits, std::size_t fields_size,
                                         std::string_view line_end) {
  for (HeaderEdit& edit : edits) {
    if (edit.offset != kAfterLastField) continue;
    edit.offset = fields_size;
    if (fields_size > 0) {
      // The separator ends the last line; the added fields go between.
      edit.replacement.insert(0, line_end);
      edit.replacement.resize(edit.replacement.size() - line_end.size());
    }
  }
  return edits;
}

std::string apply_edits(std::string_view bytes, const std::vector<HeaderEdit>& edits) {
  std::string out;
  std::size_t pos = 0;
  for (const HeaderEdit& edit : edits) {
    out.append(bytes.substr(pos, edit.offset - pos));
    out.append(edit.replacement);
    pos = edit.offset + edit.length;
  }
  out.append(bytes.substr(pos));
  return out;
}

std::string_view header_line_end(std::string_view block) {
  return encoded_line_end(block);  // the same rule as for an encoded body
}

}  // namespace message
