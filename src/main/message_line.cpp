#include "main/message_line.hpp"

#include <optional>

#include "base/text.hpp"
#include "main/rule_args.hpp"
#include "message/classify.hpp"
#include "message/raw.hpp"

namespace driver {

namespace {

std::string list_of(std::string_view message, const message::CopyPlan& plan) {
  if (plan.has_footer() && !plan.list_identity().empty()) return plan.list_identity();
  // Which list a message comes from does not depend on the settings;
  // classify_message looks at them first only to decline early, so it is
  // given stand-ins. A message that declines before its list is known
  // (not list mail, our own marker, a header that is not UTF-8) has none.
  auto classified = message::classify_message(message, "-", "-");
  if (!classified.ok() || classified.value().list_identity.empty()) return "-";
  return std::move(classified.value().list_identity);
}

}  // namespace

std::string message_line(std::string_view message, const message::CopyPlan& plan,
                         std::size_t recipients, std::uint64_t pid) {
  const message::MessageSplit split = message::split_message(message);
  const std::optional<std::string> id =
      message::find_header(message.substr(0, split.header_end), "Message-ID");
  const std::string_view id_text = id ? base::trim(*id) : std::string_view();

  std::string line = "message ";
  line.append(id_text.empty() ? std::string("(none)") : log_form(id_text));
  line.append(" \xE2\x80\x94 ");  // U+2014 EM DASH, as in the other lines
  base::append_decimal(line, message.size());
  line.append(" bytes, list ");
  line.append(log_form(list_of(message, plan)));
  line.append(", ");
  line.append(plan.has_footer() ? std::string("footer") : log_form(plan.reason()));
  line.append(", ");
  base::append_decimal(line, recipients);
  line.append(" recipients, pid ");
  base::append_decimal(line, pid);
  return line;
}

}  // namespace driver
