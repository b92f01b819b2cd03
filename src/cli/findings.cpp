#include "cli/findings.hpp"

#include "base/text.hpp"

namespace cli {

namespace {

std::size_t count_of(const std::vector<Finding>& all, Finding::Kind kind) {
  std::size_t n = 0;
  for (const Finding& f : all) n += f.kind == kind ? 1 : 0;
  return n;
}

void append_count(std::string& out, std::size_t n, std::string_view word) {
  base::append_decimal(out, n);
  out.push_back(' ');
  out.append(word);
  if (n != 1) out.push_back('s');
}

}  // namespace

std::string finding_line(const Finding& finding) {
  switch (finding.kind) {
    case Finding::Kind::kFact:
      return finding.text;
    case Finding::Kind::kWarning:
      return "warning: " + finding.text;
    case Finding::Kind::kProblem:
      return "problem: " + finding.text;
  }
  return finding.text;
}

std::string Findings::summary_line() const {
  const std::size_t problems = count_of(all_, Finding::Kind::kProblem);
  const std::size_t warnings = count_of(all_, Finding::Kind::kWarning);
  std::string line = "check: ";
  if (problems == 0) {
    line.append("OK");
  } else {
    append_count(line, problems, "problem");
  }
  if (warnings > 0) {
    line.append(", ");
    append_count(line, warnings, "warning");
  }
  return line;
}

int Findings::exit_status() const {
  return count_of(all_, Finding::Kind::kProblem) > 0 ? 1 : 0;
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
