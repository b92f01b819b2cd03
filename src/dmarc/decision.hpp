// Whether a list message's copies go out From the list address instead of
// the author's: receivers reject or quarantine copies the list has changed
// when the author's domain asks them to, since the author's signature no
// longer verifies and the list's servers are not the author's.
//
// Settings: no (never), yes (when the author domain's policy is reject or
// quarantine, when it is one of the listed domains, or when the lookup
// fails; never when author and list are one organisation) and always.
// One decision per message, never per copy.
//
// Failures: none; a failed lookup, or an author that cannot be read, is a
// reason to rewrite ("lookup failed"): copies mitigated rather than lost.
//
// Limits: those of walk.hpp (8 queries per walk, 2 seconds in all).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dmarc/walk.hpp"

namespace dmarc {

enum class RewriteSetting { kNo, kYes, kAlways };

struct Decision {
  bool rewrite = false;
  // The author domain as looked up (lower case); empty when the author
  // could not be read.
  std::string domain;
  // With a rewrite: "reject", "quarantine", "listed", "lookup failed" or
  // "always". Without one: the policy found ("none", "no policy"...), or
  // "aligned" when the author is of the list's own organisation, or empty
  // when nothing was looked up. Points into static storage.
  std::string_view reason;
  // One DEBUG line per query and answer, for the caller to log.
  std::vector<std::string> debug;
};

// Decides for one message. `author_domain` is the domain of the first
// mailbox of From (nothing when From cannot be read); `list_domain` the
// domain of the list identity; `listed` the dmarc_from_rewrite_domains
// setting (any case). Asks `resolver` only with kYes, only for what the
// decision needs.
Decision decide_rewrite(RewriteSetting setting, std::optional<std::string_view> author_domain,
                        std::string_view list_domain, std::span<const std::string> listed,
                        const Resolver& resolver);

// ", from rewritten ({domain}: {reason})" for the INFO line of a message
// whose copies are rewritten ("From unreadable" stands for the domain when
// the author could not be read); empty otherwise.
std::string from_rewritten_note(const Decision& decision);

}  // namespace dmarc
