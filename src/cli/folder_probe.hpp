// The probes `check` makes of the folders a run writes into: a probe file
// created as the spool writer creates its files and removed again, and the
// nearest existing folder above a path that a run would create.
//
// Failures: each is a value (the failing step's reason); a probe file that
// cannot be removed is named so that it can be deleted by hand. Nothing is
// left behind otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace cli {

// Creates a probe file in `folder` as the spool writer creates its files,
// and removes it. The reason of the step that failed, or nothing; when the
// file cannot be removed, `removal_failure` says so (naming the file).
std::optional<std::string> probe_create(std::string_view folder, std::string& removal_failure);

// The nearest folder above `path` that exists, or why there is none (a file
// on the way, a name that cannot be examined, no folder at all).
[[nodiscard]] base::Result<std::string> nearest_folder(std::string_view path);

}  // namespace cli
