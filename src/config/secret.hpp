// Keeping the signing secret out of what the program shows. A configured
// value that holds the secret's text (a path written on the secret's line by
// mistake, a whole file read as one line) is shown as kHiddenSecret by
// whatever displays configured values, and the log replaces the secret's
// text wherever a line would carry it.
//
// Failures: none. An empty secret is held by nothing.
#pragma once

#include <string>
#include <string_view>

namespace config {

inline constexpr std::string_view kHiddenSecret = "(hidden: holds the secret)";

// Whether `value` holds `secret`'s text anywhere. False for an empty secret.
bool holds_secret(std::string_view secret, std::string_view value);

// `value` as it may be shown: kHiddenSecret when it holds the secret, else
// `value` itself. The result points into `value` or is the constant.
std::string_view shown_value(std::string_view secret, std::string_view value);

// `text` with every occurrence of `secret` replaced by kHiddenSecret; `text`
// itself when the secret is empty.
std::string without_secret(std::string_view secret, std::string_view text);

}  // namespace config
