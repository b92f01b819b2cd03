// What `check` found, one finding a line, and how findings add up to its
// last line and its exit status. A finding is a fact (printed as it
// stands), a note ("note: ", harmless but worth knowing), a problem
// ("problem: ", a likely mistake that copies and footers survive) or a stop
// ("problem: " too, and it stops copies or footers: exit status 1).
//
// Failures: none; everything here is pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Finding {
  enum class Kind { kFact, kNote, kProblem, kStop };
  Kind kind;
  std::string text;
};

class Findings {
 public:
  void fact(std::string text) { add(Finding::Kind::kFact, std::move(text)); }
  void note(std::string text) { add(Finding::Kind::kNote, std::move(text)); }
  void problem(std::string text) { add(Finding::Kind::kProblem, std::move(text)); }
  void stop(std::string text) { add(Finding::Kind::kStop, std::move(text)); }

  const std::vector<Finding>& all() const { return all_; }

  // "check: OK", "check: 1 problem" or "check: N problems"; stops count as
  // problems.
  std::string summary_line() const;
  // 1 when a stop was found, else 0.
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
