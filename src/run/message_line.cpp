#include "run/message_line.hpp"

#include <optional>
#include <string>

#include "base/text.hpp"
#include "config/log_form.hpp"
#include "message/raw.hpp"

namespace run {

std::string message_line(std::string_view message, const message::Outline& outline,
                         std::size_t recipients, std::uint64_t pid,
                         std::string_view from_rewritten) {
  const message::MessageSplit split = message::split_message(message);
  const std::optional<std::string> id =
      message::find_header(message.substr(0, split.header_end), "Message-ID");
  const std::string_view id_text = id ? base::trim(*id) : std::string_view();

  std::string line = "message ";
  line.append(id_text.empty() ? std::string("(none)") : config::log_form(id_text));
  line.append(" \xE2\x80\x94 ");  // U+2014 EM DASH, as in the other lines
  base::append_decimal(line, message.size());
  line.append(" bytes, list ");
  line.append(outline.list_identity.empty() ? std::string("-")
                                            : config::log_form(outline.list_identity));
  line.append(", ");
  line.append(outline.takes_footer() ? std::string("footer") : config::log_form(outline.reason));
  line.append(config::log_form(from_rewritten));
  line.append(", ");
  base::append_decimal(line, recipients);
  line.append(" recipients, pid ");
  base::append_decimal(line, pid);
  return line;
}

}  // namespace run
