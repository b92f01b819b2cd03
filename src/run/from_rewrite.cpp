#include "run/from_rewrite.hpp"

#include <optional>

#include "config/log.hpp"
#include "message/author.hpp"
#include "message/classify.hpp"
#include "message/raw.hpp"

namespace run {

namespace {

dmarc::RewriteSetting decision_setting(config::FromRewrite setting) {
  switch (setting) {
    case config::FromRewrite::kYes:
      return dmarc::RewriteSetting::kYes;
    case config::FromRewrite::kAlways:
      return dmarc::RewriteSetting::kAlways;
    case config::FromRewrite::kNo:
      break;
  }
  return dmarc::RewriteSetting::kNo;
}

}  // namespace

dmarc::Decision decide_from_rewrite(const config::Settings& settings, std::string_view message,
                                    std::string_view list_identity,
                                    const dmarc::Resolver& resolver) {
  if (settings.from_rewrite == config::FromRewrite::kNo || list_identity.empty() ||
      !message::is_hosted(list_identity, settings.hosted_domains)) {
    return {};
  }
  const std::string_view header = message.substr(0, message::split_message(message).header_end);
  const base::Result<message::Author> author = message::read_author(header);
  std::optional<std::string_view> author_domain;
  if (author.ok()) author_domain = author.value().domain;
  const std::string_view list_domain = list_identity.substr(list_identity.rfind('@') + 1);
  dmarc::Decision decision =
      dmarc::decide_rewrite(decision_setting(settings.from_rewrite), author_domain, list_domain,
                            settings.from_rewrite_domains, resolver);
  if (config::log_enabled(config::LogLevel::kDebug)) {
    for (const std::string& line : decision.debug) config::log_line(config::LogLevel::kDebug, line);
  }
  return decision;
}

}  // namespace run
