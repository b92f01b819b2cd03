#include "dmarc/walk.hpp"

#include <algorithm>
#include <utility>

#include "base/text.hpp"

namespace dmarc {

namespace {

// A domain of this many labels or more jumps straight to its last seven.
constexpr std::size_t kJumpFromLabels = 8;
constexpr std::size_t kJumpToLabels = 7;

std::string normalize(std::string_view domain) {
  while (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  return base::ascii_fold(domain);
}

std::vector<std::string_view> labels_of(std::string_view domain) {
  std::vector<std::string_view> labels;
  while (true) {
    const std::size_t dot = domain.find('.');
    labels.push_back(domain.substr(0, dot));
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  return labels;
}

// The last `n` labels of `domain`.
std::string_view last_labels(std::string_view domain, std::size_t n) {
  std::size_t pos = domain.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t dot = domain.rfind('.', pos == 0 ? 0 : pos - 1);
    if (dot == std::string_view::npos || pos == 0) return domain;
    pos = dot;
  }
  return domain.substr(pos + 1);
}

void append_escaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
}

std::string describe(std::string_view name, const platform::TxtAnswer& answer) {
  std::string line = "DMARC query ";
  append_escaped(line, name);
  line += ": ";
  switch (answer.status) {
    case platform::TxtStatus::kNxDomain:
      line += "no such name";
      break;
    case platform::TxtStatus::kNoData:
      line += "no TXT record";
      break;
    case platform::TxtStatus::kFailed:
      line += "failed (";
      append_escaped(line, answer.detail);
      line += ")";
      break;
    case platform::TxtStatus::kRecords:
      for (std::size_t i = 0; i < answer.records.size(); ++i) {
        if (i > 0) line += ", ";
        line += '"';
        append_escaped(line, answer.records[i]);
        line += '"';
      }
      break;
  }
  return line;
}

// The answer at "_dmarc." + `target`.
const platform::TxtAnswer& dmarc_txt(std::string_view target, Lookups& lookups) {
  std::string name = "_dmarc.";
  name += target;
  return lookups.txt(name);
}

}  // namespace

Resolver system_resolver() {
  return [](std::string_view name, std::chrono::milliseconds budget) {
    return platform::query_txt(name, budget);
  };
}

std::vector<std::string> walk_targets(std::string_view domain) {
  const std::string start = normalize(domain);
  std::vector<std::string> targets{start};
  std::size_t n = labels_of(start).size();
  n = n >= kJumpFromLabels ? kJumpToLabels : n - 1;
  for (; n >= 1; --n) targets.emplace_back(last_labels(start, n));
  return targets;
}

Lookups::Lookups(Resolver resolver, std::chrono::milliseconds budget)
    : resolver_(std::move(resolver)), deadline_(std::chrono::steady_clock::now() + budget) {}

const platform::TxtAnswer& Lookups::txt(const std::string& name) {
  if (const auto it = answers_.find(name); it != answers_.end()) return it->second;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  platform::TxtAnswer answer;
  if (left.count() <= 0) {
    answer.detail = "time budget spent";
  } else {
    answer = resolver_(name, left);
  }
  debug_.push_back(describe(name, answer));
  return answers_.emplace(name, std::move(answer)).first->second;
}

std::string_view policy_name(Policy policy) {
  switch (policy) {
    case Policy::kReject:
      return "reject";
    case Policy::kQuarantine:
      return "quarantine";
    case Policy::kNone:
      return "none";
    case Policy::kNoPolicy:
      return "no policy";
    case Policy::kLookupFailed:
      break;
  }
  return "lookup failed";
}

namespace {

Policy from_disposition(Disposition d) {
  switch (d) {
    case Disposition::kReject:
      return Policy::kReject;
    case Disposition::kQuarantine:
      return Policy::kQuarantine;
    case Disposition::kNone:
      break;
  }
  return Policy::kNone;
}

}  // namespace

Policy lookup_policy(std::string_view domain, Lookups& lookups) {
  const std::vector<std::string> targets = walk_targets(domain);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const platform::TxtAnswer& answer = dmarc_txt(targets[i], lookups);
    if (answer.status == platform::TxtStatus::kFailed) return Policy::kLookupFailed;
    const std::optional<Record> record = single_record(answer.records);
    if (!record) continue;
    if (i == 0) return from_disposition(record->p);
    // np= only for a domain that does not exist at all; one more query,
    // within the walk's bound.
    if (record->np && i + 1 < kMaxWalkQueries) {
      const platform::TxtAnswer& own = lookups.txt(targets[0]);
      if (own.status == platform::TxtStatus::kFailed) return Policy::kLookupFailed;
      if (own.status == platform::TxtStatus::kNxDomain) return from_disposition(*record->np);
    }
    return from_disposition(record->sp.value_or(record->p));
  }
  return Policy::kNoPolicy;
}

std::optional<std::string> organizational_domain(std::string_view domain, Lookups& lookups) {
  const std::vector<std::string> targets = walk_targets(domain);
  std::optional<std::string> highest;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const platform::TxtAnswer& answer = dmarc_txt(targets[i], lookups);
    if (answer.status == platform::TxtStatus::kFailed) return std::nullopt;
    const std::optional<Record> record = single_record(answer.records);
    if (!record) continue;
    if (record->psd == false) return targets[i];
    if (record->psd == true) {
      if (i == 0) return targets[0];
      return std::string(last_labels(targets[0], labels_of(targets[i]).size() + 1));
    }
    highest = targets[i];
  }
  return highest.value_or(targets[0]);
}

std::optional<bool> same_organization(std::string_view a, std::string_view b, Lookups& lookups) {
  const std::string na = normalize(a);
  const std::string nb = normalize(b);
  if (na == nb) return true;
  // An Organizational Domain is a parent (or the domain itself), so two
  // domains without a common last label cannot share one.
  const std::vector<std::string_view> la = labels_of(na);
  const std::vector<std::string_view> lb = labels_of(nb);
  if (la.back() != lb.back()) return false;
  const std::optional<std::string> oa = organizational_domain(na, lookups);
  if (!oa) return std::nullopt;
  const std::optional<std::string> ob = organizational_domain(nb, lookups);
  if (!ob) return std::nullopt;
  return *oa == *ob;
}

}  // namespace dmarc
