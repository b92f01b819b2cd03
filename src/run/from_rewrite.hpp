// Whether the copies of one message go out From the list address: the
// dmarc_from_rewrite decision, made once per message before its copies are
// planned, for mail of a list whose identity is known (and hosted here,
// when list_domains is set), with or without footers. Every query and
// answer of the policy lookup is logged at DEBUG.
//
// Failures: none; a lookup that fails, or a From that cannot be read, is a
// reason to rewrite (dmarc/decision.hpp).
//
// Limits: those of the lookup: 8 queries per walk, 2 seconds in all.
#pragma once

#include <string_view>

#include "config/settings.hpp"
#include "dmarc/decision.hpp"

namespace run {

// The decision for `message` (its own bytes, without any envelope), whose
// list identity is `list_identity` (empty when it names none), under
// `settings`; `resolver` answers the policy queries.
[[nodiscard]] dmarc::Decision decide_from_rewrite(const config::Settings& settings,
                                                  std::string_view message,
                                                  std::string_view list_identity,
                                                  const dmarc::Resolver& resolver);

}  // namespace run
