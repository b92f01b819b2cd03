#include "dmarc/decision.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace dmarc {

Decision decide_rewrite(RewriteSetting setting, std::optional<std::string_view> author_domain,
                        std::string_view list_domain, std::span<const std::string> listed,
                        const Resolver& resolver) {
  Decision d;
  if (author_domain) {
    std::string_view domain = *author_domain;
    while (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    d.domain = base::ascii_fold(domain);
  }
  switch (setting) {
    case RewriteSetting::kNo:
      return d;
    case RewriteSetting::kAlways:
      d.rewrite = true;
      d.reason = "always";
      return d;
    case RewriteSetting::kYes:
      break;
  }
  if (!author_domain) {
    d.rewrite = true;
    d.reason = "lookup failed";
    return d;
  }
  Lookups lookups(resolver);
  const bool is_listed = std::any_of(listed.begin(), listed.end(), [&](const std::string& l) {
    return base::ascii_iequals(l, d.domain);
  });
  if (is_listed) {
    d.reason = "listed";
  } else {
    const Policy policy = lookup_policy(d.domain, lookups);
    d.reason = policy_name(policy);
    if (policy != Policy::kReject && policy != Policy::kQuarantine &&
        policy != Policy::kLookupFailed) {
      d.debug = lookups.debug_lines();
      return d;
    }
  }
  // Copies the list signs already pass for an author of its own
  // organisation; an alignment that cannot be told leaves the rewrite.
  if (same_organization(d.domain, list_domain, lookups) == true) {
    d.reason = "aligned";
  } else {
    d.rewrite = true;
  }
  d.debug = lookups.debug_lines();
  return d;
}

std::string from_rewritten_note(const Decision& decision) {
  if (!decision.rewrite) return {};
  std::string note = ", from rewritten (";
  note += decision.domain.empty() ? std::string_view("From unreadable") : decision.domain;
  note += ": ";
  note += decision.reason;
  note += ")";
  return note;
}

}  // namespace dmarc
