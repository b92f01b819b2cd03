#include "message/delimiter.hpp"

namespace message {

namespace {

// Whether what follows a delimiter on its line, up to the line's LF (or the
// end of the body), makes it a delimiter line.
bool is_delimiter_tail(std::string_view tail) {
  if (tail.starts_with("--")) tail.remove_prefix(2);
  std::size_t i = 0;
  while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
  tail.remove_prefix(i);
  return tail.empty() || tail == "\r\n" || tail.front() == '\n';
}

}  // namespace

std::vector<std::size_t> find_delimiters(std::string_view body, std::string_view delimiter) {
  std::vector<std::size_t> found;
  if (delimiter.empty()) return found;
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t lf = body.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? body.size() : lf + 1;
    const std::string_view line = body.substr(start, end - start);
    if (line.starts_with(delimiter) && is_delimiter_tail(line.substr(delimiter.size()))) {
      found.push_back(start);
    }
    start = end;
  }
  return found;
}

}  // namespace message
