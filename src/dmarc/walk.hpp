// The DNS Tree Walk of RFC 9989 and the two questions it answers: which
// DMARC policy covers an author domain, and which Organizational Domain a
// domain belongs to (two domains with the same one are the same
// organisation, "relaxed alignment").
//
// The walk asks for TXT records at "_dmarc." + the domain, then at its
// parents: a domain of eight labels or more jumps to its last seven, then
// one label goes at each step, down to the top-level domain. That is at
// most 8 queries for one walk.
//
// Every query goes through a Resolver, so tests answer from a table. One
// Lookups object serves one message: it keeps each answer (the policy and
// the organisation walks share their queries), spends one time budget for
// everything it asks, and writes a DEBUG line for each query and answer.
//
// Failures: a query the resolver cannot answer (timeout, server failure,
// budget spent) ends the walk as kLookupFailed / nothing. A domain that is
// empty, or has an empty label, is looked up all the same and gives what
// the resolver says.
//
// Limits: 8 queries per walk (kMaxWalkQueries), 2 seconds for all the
// queries of one Lookups (kLookupBudget).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dmarc/record.hpp"
#include "platform/platform.hpp"

namespace dmarc {

// RFC 9989's bound on one tree walk.
inline constexpr std::size_t kMaxWalkQueries = 8;
// The whole time one message's lookups may take: a dead resolver must not
// hold up the list for longer.
inline constexpr std::chrono::milliseconds kLookupBudget{2000};

// Asks for the TXT records of a name within the time left.
using Resolver =
    std::function<platform::TxtAnswer(std::string_view name, std::chrono::milliseconds budget)>;

// platform::query_txt.
Resolver system_resolver();

// The names one walk asks about, in order, without "_dmarc.": `domain`,
// then its parents as RFC 9989 says (see above). Lower-cased, without a
// trailing dot.
std::vector<std::string> walk_targets(std::string_view domain);

// The queries of one message, remembered and timed.
class Lookups {
 public:
  explicit Lookups(Resolver resolver, std::chrono::milliseconds budget = kLookupBudget);

  // The answer for `name`, asked once; later calls give the same answer.
  // After the budget is spent, an unasked name gets kFailed "time budget
  // spent" without a query.
  const platform::TxtAnswer& txt(const std::string& name);
  // "DMARC query NAME: ANSWER" for each query asked, in order; bytes outside
  // printable ASCII written as \xNN.
  const std::vector<std::string>& debug_lines() const { return debug_; }
  std::size_t queries() const { return answers_.size(); }

 private:
  Resolver resolver_;
  std::chrono::steady_clock::time_point deadline_;
  std::map<std::string, platform::TxtAnswer> answers_;
  std::vector<std::string> debug_;
};

enum class Policy { kReject, kQuarantine, kNone, kNoPolicy, kLookupFailed };

// "reject", "quarantine", "none", "no policy", "lookup failed".
std::string_view policy_name(Policy policy);

// The policy that covers mail from `domain`: the first DMARC record of the
// walk; p= when it is the domain's own, else np= when `domain` does not
// exist (its own TXT query says NXDOMAIN; asked only when the record has
// np= and the walk left a query of its 8), else sp=, else p=. kNoPolicy
// when the walk finds no record; kLookupFailed when a query fails first.
Policy lookup_policy(std::string_view domain, Lookups& lookups);

// The Organizational Domain of `domain` (RFC 9989): walking up, the first
// record with psd=n names it; the first with psd=y names the domain one
// label below it (or `domain` itself when the record is its own);
// otherwise the record nearest the root found; `domain` itself when none.
// Nothing when a query fails before the walk can tell.
std::optional<std::string> organizational_domain(std::string_view domain, Lookups& lookups);

// Whether `a` and `b` belong to one organisation: the same domain, or the
// same Organizational Domain. Domains that share no label at the end are
// never asked about. Nothing when a lookup fails.
std::optional<bool> same_organization(std::string_view a, std::string_view b, Lookups& lookups);

}  // namespace dmarc
