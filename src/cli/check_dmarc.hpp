// The checks of `check` for the From rewrite: whether dmarc_from_rewrite
// says something the program understands, and, when it is yes, whether the
// resolver answers the policy lookup the runs make; and which author
// domains dmarc_from_rewrite_domains names. Each adds its findings
// (cli/findings.hpp) in a fixed wording.
//
// Failures: none. A lookup that fails is a problem, not a stop: the runs
// then rewrite the copies of every such message, and no copy is lost.
//
// Limits: the lookup takes at most the run's budget (2 seconds).
#pragma once

#include <string_view>

#include "cli/findings.hpp"
#include "config/settings.hpp"
#include "dmarc/walk.hpp"

namespace cli {

// The domain check looks up: the first of list_domains, else example.com.
std::string_view probe_domain(const config::Settings& settings);

// `value` is the dmarc_from_rewrite line's value as the file sets it (empty
// when unset). With yes, the policy of probe_domain is looked up through
// `resolver`.
void check_from_rewrite(std::string_view value, const config::Settings& settings,
                        const dmarc::Resolver& resolver, Findings& out);

// The domains of dmarc_from_rewrite_domains, and a note when they cannot
// count because dmarc_from_rewrite is not yes.
void check_from_rewrite_domains(const config::Settings& settings, Findings& out);

}  // namespace cli
