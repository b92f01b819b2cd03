#include "message/header_walk.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "message/marker.hpp"
#include "message/one_click.hpp"
#include "message/raw.hpp"

namespace message {

namespace {

// RFC 5322's limit for a line of a header field.
constexpr std::size_t kMaxLine = 998;
// Where a folded field breaks when it can.
constexpr std::size_t kFoldAt = 78;

// The "<...>" items of an unfolded List-Unsubscribe value that our field
// carries (carries_unsubscribe_uri), white space removed from inside, each
// once.
void collect_uris(std::string_view value, std::vector<std::string>& uris) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = value.find('<', pos);
    if (open == std::string_view::npos) return;
    const std::size_t close = value.find('>', open + 1);
    if (close == std::string_view::npos) return;
    std::string uri;
    for (const char c : value.substr(open + 1, close - open - 1)) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') uri.push_back(c);
    }
    // " <uri>," must fit on a line of its own.
    if (uri.size() + 4 <= kMaxLine && carries_unsubscribe_uri(uri) &&
        std::find(uris.begin(), uris.end(), uri) == uris.end()) {
      uris.push_back(std::move(uri));
    }
    pos = close + 1;
  }
}

OneClickFields one_click_fields(const HeaderBlock& block) {
  OneClickFields out;
  out.line_end = block.line_end;
  bool in_field = false;
  bool unsubscribe = false;
  std::string value;
  const auto finish = [&] {
    if (unsubscribe) collect_uris(value, out.uris);
    value.clear();
  };
  for_each_line(block.fields, [&](std::size_t start, std::size_t end) {
    const std::string_view line = block.fields.substr(start, end - start);
    if (!is_continuation_line(line)) {
      finish();
      const std::string_view name = removable_field_name_of(line);
      unsubscribe = base::ascii_iequals(name, "list-unsubscribe");
      in_field = unsubscribe || base::ascii_iequals(name, "list-unsubscribe-post");
    }
    if (!in_field) return;
    const std::string_view written = block.written.substr(start, end - start);
    out.original.append(written);
    if (written.back() != '\n') out.original.append(block.line_end);
    if (unsubscribe) {
      std::string_view text = line;
      if (!is_continuation_line(line)) text.remove_prefix(line.find(':') + 1);
      value.append(text);
      value.push_back(' ');
    }
  });
  finish();
  return out;
}

}  // namespace

HeaderBlock read_header_block(std::string_view message, std::string& storage) {
  const MessageSplit split = split_message(message);
  std::string_view fields = message.substr(0, split.header_end);
  // "A: 1\r\n\nbody": the blank line is the LF LF one, and the CR before it
  // belongs to the line break that ends the last line.
  bool last_break_crlf = false;
  if (split.header_end < message.size() && !fields.empty() && fields.back() == '\r' &&
      message.substr(split.header_end, 2) == "\n\n") {
    fields.remove_suffix(1);
    last_break_crlf = true;
  }
  HeaderBlock block{fields, fields, "\r\n"};

  // The line ends: CR LF unless every line break, the one that ends the last
  // line included, is a bare LF. No line break at all gives CR LF.
  bool any_break = false;
  bool all_bare = !last_break_crlf;
  for (std::size_t i = fields.find('\n'); i != std::string_view::npos;
       i = fields.find('\n', i + 1)) {
    any_break = true;
    if (i > 0 && fields[i - 1] == '\r') all_bare = false;
  }
  if (split.header_end < message.size()) {
    any_break = true;  // the separator's first half ends the last line
    if (message[split.header_end] == '\r') all_bare = false;  // CR LF CR LF
  }
  if (any_break && all_bare) block.line_end = "\n";

  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == '\r' && (i + 1 == fields.size() || fields[i + 1] != '\n')) {
      if (storage.empty()) storage.assign(fields);
      storage[i] = ' ';
    }
  }
  if (!storage.empty()) block.written = storage;
  return block;
}

void append_one_click_fields(std::string& out, std::string_view link,
                             const OneClickFields& fields) {
  constexpr std::string_view kName = "List-Unsubscribe: <";
  if (kName.size() + link.size() + 2 > kMaxLine) {
    out.append(fields.original);
    return;
  }
  out.append(kName);
  out.append(link);
  out.push_back('>');
  std::size_t line = kName.size() + link.size() + 1;  // the current line's length
  for (std::size_t k = 0; k < fields.uris.size(); ++k) {
    const std::string& uri = fields.uris[k];
    const std::size_t comma = k + 1 < fields.uris.size() ? 1 : 0;
    if (line + 2 + uri.size() + 2 + comma <= kFoldAt) {
      out.append(", <");
      line += 2 + uri.size() + 2;
    } else {
      out.push_back(',');
      out.append(fields.line_end);
      out.append(" <");
      line = 1 + uri.size() + 2;
    }
    out.append(uri);
    out.push_back('>');
  }
  out.append(fields.line_end);
  out.append("List-Unsubscribe-Post: List-Unsubscribe=One-Click");
  out.append(fields.line_end);
}

void walk_copy_header(const HeaderBlock& block, const HeaderOptions& options,
                      HeaderVisitor& visitor) {
  const std::string_view eol = block.line_end;
  if (options.return_path.has_value()) {
    visitor.on_static("Return-Path: <");
    visitor.on_static(*options.return_path);
    visitor.on_static(">");
    visitor.on_static(eol);
  }
  visitor.on_static("Envelope-To: ");
  visitor.on_recipient();
  visitor.on_static(eol);
  visitor.on_static(kMarkerField);
  visitor.on_static(eol);
  if (options.one_click) visitor.on_one_click(one_click_fields(block));
  const auto& rewrite = options.from_rewrite;
  if (rewrite.has_value()) visitor.on_static(rewrite->inserted);

  // On while the lines of a replaced or removed field are passed over. On
  // from the start: continuation lines that follow no field would be
  // unfolded into the line we wrote last (" Envelope-To: x" after the
  // marker), so they are left out.
  bool dropping = true;
  bool seen_to = false;
  bool seen_from = false;
  bool open_line = false;     // what was written last lacks its line end
  std::size_t kept_from = 0;  // start of the lines to be copied as they stand
  std::size_t next_edit = 0;
  const auto keep_until = [&](std::size_t end) {
    if (end <= kept_from) return;
    std::size_t pos = kept_from;
    // An insertion at the very end of the block belongs to its last field.
    const std::size_t last = end == block.fields.size() ? end + 1 : end;
    for (; next_edit < options.edits.size() && options.edits[next_edit].offset < last;
         ++next_edit) {
      const HeaderEdit& edit = options.edits[next_edit];
      visitor.on_static(block.written.substr(pos, edit.offset - pos));
      visitor.on_variant(block.written.substr(edit.offset, edit.length), edit.replacement);
      pos = edit.offset + edit.length;
    }
    visitor.on_static(block.written.substr(pos, end - pos));
    open_line = block.written[end - 1] != '\n';
  };
  for_each_line(block.fields, [&](std::size_t start, std::size_t end) {
    const std::string_view line = block.fields.substr(start, end - start);
    if (is_continuation_line(line)) {
      if (dropping) {
        keep_until(start);
        kept_from = end;
      }
      return;
    }
    dropping = false;
    const std::string_view name = removable_field_name_of(line);
    const bool to = base::ascii_iequals(name, "to");
    const bool from =
        rewrite.has_value() && !seen_from && base::ascii_iequals(field_name_of(line), "from");
    // The server takes a file's recipients from its Envelope-To fields when
    // it has any; only the one the program writes may remain.
    dropping = to || from || base::ascii_iequals(name, "envelope-to") ||
               (rewrite.has_value() && base::ascii_iequals(name, "x-original-from")) ||
               (options.return_path.has_value() && base::ascii_iequals(name, "return-path")) ||
               (options.one_click && (base::ascii_iequals(name, "list-unsubscribe") ||
                                      base::ascii_iequals(name, "list-unsubscribe-post")));
    if (!dropping) return;
    keep_until(start);
    kept_from = end;
    // One To: line, where the message had its first.
    if (to && !seen_to) {
      seen_to = true;
      visitor.on_static("To: ");
      visitor.on_recipient();
      visitor.on_static(eol);
      open_line = false;
    }
    // The list's From, where the message had its first.
    if (from) {
      seen_from = true;
      visitor.on_static(rewrite->from_field);
      open_line = false;
    }
  });
  keep_until(block.fields.size());
  if (open_line) visitor.on_static(eol);
  for (; next_edit < options.edits.size(); ++next_edit) {
    visitor.on_variant({}, options.edits[next_edit].replacement);  // after the last field
  }
  visitor.on_static(eol);
}

}  // namespace message
