#include "cli/findings.hpp"

#include "base/text.hpp"

namespace cli {

std::string finding_line(const Finding& finding) {
  switch (finding.kind) {
    case Finding::Kind::kFact:
      return finding.text;
    case Finding::Kind::kNote:
      return "note: " + finding.text;
    case Finding::Kind::kProblem:
    case Finding::Kind::kStop:
      return "problem: " + finding.text;
  }
  return finding.text;
}

std::string Findings::summary_line() const {
  std::size_t problems = 0;
  for (const Finding& f : all_) {
    if (f.kind == Finding::Kind::kProblem || f.kind == Finding::Kind::kStop) ++problems;
  }
  if (problems == 0) return "check: OK";
  std::string line = "check: ";
  base::append_decimal(line, problems);
  line.append(problems == 1 ? " problem" : " problems");
  return line;
}

int Findings::exit_status() const {
  for (const Finding& f : all_) {
    if (f.kind == Finding::Kind::kStop) return 1;
  }
  return 0;
}

std::vector<std::string> Findings::lines() const {
  std::vector<std::string> out;
  out.reserve(all_.size());
  for (const Finding& f : all_) out.push_back(finding_line(f));
  return out;
}

std::string Findings::report() const {
  std::string out;
  for (const std::string& line : lines()) {
    out.append(line);
    out.push_back('\n');
  }
  out.append(summary_line());
  out.push_back('\n');
  return out;
}

}  // namespace cli
