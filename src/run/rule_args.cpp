#include "run/rule_args.hpp"

#include "base/text.hpp"
#include "config/log_form.hpp"

namespace run {

namespace {

bool is_option(std::string_view e) {
  return e == "-r" || e == "-f" || e == "-p";
}
bool ends_list(std::string_view e) {
  return is_option(e) || e == "-R";
}

}  // namespace

std::string_view clean_recipient(std::string_view entry) {
  entry = base::trim(entry);
  while (!entry.empty() && entry.front() == '<') entry.remove_prefix(1);
  while (!entry.empty() && entry.back() == '>') entry.remove_suffix(1);
  return entry;
}

RuleArgs parse_rule_args(std::span<const std::string> args) {
  RuleArgs out;
  std::size_t i = 1;
  while (i < args.size()) {
    const std::string& e = args[i];
    if (e == "-f" || e == "-p") {
      if (i + 1 < args.size()) {
        // The return path is cleaned like a recipient, so that a value the
        // server passes in brackets is never written as "<<a@b>>".
        if (e == "-f") {
          out.queue_file = args[i + 1];
        } else {
          out.return_path = std::string(clean_recipient(args[i + 1]));
        }
        i += 2;
      } else {
        ++i;
      }
    } else if (e == "-r") {
      ++i;
      while (i < args.size() && !ends_list(args[i])) {
        const std::string_view r = clean_recipient(args[i]);
        if (!r.empty()) out.recipients.emplace_back(r);
        ++i;
      }
      // The entry that ended the list is handled by the loop like any other.
    } else {
      ++i;
    }
  }
  return out;
}

std::string describe_args(std::span<const std::string> args) {
  std::string out = "argv[";
  base::append_decimal(out, args.size());
  out.append("]: [");
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) out.append(", ");
    out.append(config::quoted_form(args[i]));
  }
  out.push_back(']');
  return out;
}

namespace {

void append_optional(std::string& out, const std::optional<std::string>& v) {
  if (!v) {
    out.append("None");
    return;
  }
  out.append("Some(");
  out.append(config::quoted_form(*v));
  out.push_back(')');
}

}  // namespace

std::string describe_rule_args(const RuleArgs& rule) {
  std::string out = "parsed: ";
  base::append_decimal(out, rule.recipients.size());
  out.append(" recipients, return_path=");
  append_optional(out, rule.return_path);
  out.append(", queue_file=");
  append_optional(out, rule.queue_file);
  return out;
}

}  // namespace run
