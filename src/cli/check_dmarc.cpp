#include "cli/check_dmarc.hpp"

#include <string>

#include "base/text.hpp"
#include "cli/check_values.hpp"

namespace cli {

std::string_view probe_domain(const config::Settings& settings) {
  if (!settings.hosted_domains.empty()) return settings.hosted_domains.front();
  return "example.com";
}

void check_from_rewrite(std::string_view value, const config::Settings& settings,
                        const dmarc::Resolver& resolver, Findings& out) {
  if (!value.empty() && !config::rewrite_setting_of(value).has_value()) {
    out.warning("dmarc_from_rewrite is " + shown_value(value) +
                ", but only no, yes or always is understood: the copies keep their From");
    return;
  }
  if (settings.from_rewrite != config::FromRewrite::kYes) return;
  const std::string domain(probe_domain(settings));
  dmarc::Lookups lookups(resolver);
  const dmarc::Policy policy = dmarc::lookup_policy(domain, lookups);
  if (policy == dmarc::Policy::kLookupFailed) {
    std::string text = "the DMARC policy of " + domain + " cannot be looked up";
    const auto& lines = lookups.debug_lines();
    if (!lines.empty()) text.append(" (" + lines.back() + ")");
    text.append(", so every list message's copies would go out From the list address");
    out.warning(std::move(text));
    return;
  }
  out.fact("DMARC policy of " + domain + ": " + std::string(dmarc::policy_name(policy)) +
           " (the resolver answers)");
}

void check_from_rewrite_domains(const config::Settings& settings, Findings& out) {
  const std::vector<std::string>& domains = settings.from_rewrite_domains;
  if (domains.empty()) return;
  if (settings.from_rewrite != config::FromRewrite::kYes) {
    out.warning("dmarc_from_rewrite_domains counts only with dmarc_from_rewrite = yes");
    return;
  }
  std::string text = "From rewritten whatever their policy for authors at ";
  for (std::size_t k = 0; k < domains.size(); ++k) {
    if (k > 0) text.append(", ");
    text.append(domains[k]);
  }
  out.fact(std::move(text));
}

}  // namespace cli
