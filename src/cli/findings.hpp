// What `check` found, one finding a line, and how findings add up to its
// last line and its exit status. A finding is a fact (printed as it
// stands), a warning ("warning: ", worth knowing, but copies, footers and
// links survive it) or a problem ("problem: ", it stops copies, footers or
// trustworthy links: exit status 1).
//
// Failures: none; everything here is pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Finding {
  enum class Kind { kFact, kWarning, kProblem };
  Kind kind;
  std::string text;
};

class Findings {
 public:
  void fact(std::string text) { add(Finding::Kind::kFact, std::move(text)); }
  void warning(std::string text) { add(Finding::Kind::kWarning, std::move(text)); }
  void problem(std::string text) { add(Finding::Kind::kProblem, std::move(text)); }

  const std::vector<Finding>& all() const { return all_; }

  // "check: OK", "check: OK, 1 warning", "check: 2 problems" or
  // "check: 2 problems, 1 warning".
  std::string summary_line() const;
  // 1 when a problem was found, else 0.
  int exit_status() const;
  // Every finding's line (finding_line), in order.
  std::vector<std::string> lines() const;
  // Those lines and the summary line, each ending in "\n".
  std::string report() const;

 private:
  void add(Finding::Kind kind, std::string text) { all_.push_back({kind, std::move(text)}); }
  std::vector<Finding> all_;
};

// One finding's line, without its line end.
std::string finding_line(const Finding& finding);

}  // namespace cli
