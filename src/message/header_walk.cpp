#include "message/header_walk.hpp"

#include "base/text.hpp"
#include "message/marker.hpp"

namespace message {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void walk_message_fields(std::string_view header_block, HeaderVisitor& visitor) {
  const bool utf8 = base::is_valid_utf8(header_block);
  // On while the lines of a replaced or removed field are being passed over.
  bool dropping = false;
  bool ends_with_lf = false;  // what has been written so far
  std::size_t kept_from = 0;  // start of the lines to be copied as they stand
  std::size_t pos = 0;
  while (pos < header_block.size()) {
    const std::size_t lf = header_block.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? header_block.size() : lf + 1;
    const std::string_view line = header_block.substr(pos, end - pos);
    const std::size_t line_start = pos;
    pos = end;
    if (dropping && (line.front() == ' ' || line.front() == '\t')) {
      kept_from = end;
      continue;
    }
    dropping = false;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view raw_name = line.substr(0, colon);
      const std::string_view name = utf8 ? base::trim(raw_name) : base::trim_ascii(raw_name);
      const bool to = base::ascii_iequals(name, "to");
      // The server takes a file's recipients from its Envelope-To fields when
      // it has any; only the one the program adds may remain.
      if (to || base::ascii_iequals(name, "envelope-to")) {
        visitor.on_static(header_block.substr(kept_from, line_start - kept_from));
        if (to) {
          visitor.on_static("To: ");
          visitor.on_recipient();
          visitor.on_static(kLineEnd);
          ends_with_lf = true;
        }
        dropping = true;
        kept_from = end;
        continue;
      }
    }
    ends_with_lf = line.back() == '\n';
  }
  visitor.on_static(header_block.substr(kept_from));
  if (!ends_with_lf) visitor.on_static(kLineEnd);
}

void walk_added_fields(HeaderVisitor& visitor) {
  visitor.on_static("Envelope-To: ");
  visitor.on_recipient();
  visitor.on_static(kLineEnd);
  visitor.on_static(kMarkerField);
  visitor.on_static(kLineEnd);
}

void walk_copy_header(std::string_view header_block, HeaderVisitor& visitor) {
  walk_message_fields(header_block, visitor);
  walk_added_fields(visitor);
  visitor.on_static(kLineEnd);
}

}  // namespace message
