// Fuzzes the command-line splitter with the Microsoft C runtime's rules.
//
// Invariants: the first entry (the program path) never holds a double
// quote; an argument list written back by the quoting rules those splitting
// rules imply is split into the same list again, both for a list the input
// names directly and for the list any line splits into; a line without
// double quotes is cut at runs of spaces and tabs and nowhere else.
//
// Limits: kMaxInput bytes of input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

#include "fuzz_support.hpp"

namespace {

using fuzz_support::ExactBytes;
using fuzz_support::require;

// The splitter keeps only a few characters of state, so long lines add
// running time but no new paths; real command lines are far shorter.
constexpr std::size_t kMaxInput = 4096;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The program path: quoted when it is empty or holds a blank. It cannot hold
// a double quote, since the rules drop every quote in it.
void append_program(std::string& line, std::string_view program) {
  const bool quote = program.empty() || program.find_first_of(" \t") != std::string_view::npos;
  if (quote) line.push_back('"');
  line.append(program);
  if (quote) line.push_back('"');
}

// Any other argument: bare when it needs nothing, otherwise in double quotes
// with each quote and the backslashes before a quote (or before the closing
// quote) escaped.
void append_argument(std::string& line, std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) {
    line.append(arg);
    return;
  }
  line.push_back('"');
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(2 * backslashes, '\\');
  line.push_back('"');
}

std::string join(const std::vector<std::string>& args) {
  std::string line;
  append_program(line, args[0]);
  for (std::size_t i = 1; i < args.size(); ++i) {
    line.push_back(' ');
    append_argument(line, args[i]);
  }
  return line;
}

std::vector<std::string> split(std::string_view line) {
  const ExactBytes exact(line);
  return platform::split_command_line(exact.view());
}

void check_round_trip(const std::vector<std::string>& args) {
  require(!args.empty(), "an argument list holds at least the program path");
  require(args[0].find('"') == std::string::npos, "the program path holds no double quote");
  require(split(join(args)) == args, "a quoted argument list splits into the same list");
}

// Without double quotes the rules reduce to cutting at runs of blanks; the
// program path ends at the first blank and backslashes stand as they are.
void check_unquoted(std::string_view line, const std::vector<std::string>& args) {
  if (line.find('"') != std::string_view::npos) return;
  std::vector<std::string> want;
  std::size_t i = 0;
  while (i < line.size() && !is_blank(line[i])) ++i;
  want.emplace_back(line.substr(0, i));
  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    want.emplace_back(line.substr(start, i - start));
  }
  require(args == want, "a line without quotes is cut at runs of blanks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kMaxInput) return -1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // The input names an argument list, one entry per NUL-separated piece;
    // the program path loses its quotes, which it could never carry.
    std::vector<std::string> args;
    std::size_t start = 0;
    while (true) {
      const std::size_t nul = input.find('\0', start);
      args.emplace_back(input.substr(start, nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
    std::erase(args[0], '"');
    check_round_trip(args);
  } else {
    // The input is a command line.
    const std::vector<std::string> args = split(input);
    check_round_trip(args);
    check_unquoted(input, args);
  }
  return 0;
}
