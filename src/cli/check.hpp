// The check command: reads the configuration exactly as the helper run does
// and prints, for people, one finding a line (cli/findings.hpp): the
// program folder; each configuration candidate with `used`, `absent` or
// `skipped: {why}`; every known key with its effective value and where it
// came from (the secret only as its length); the likely mistakes in the
// file's lines; whether the Submitted folder takes files and the log can be
// opened; whether gateway_url makes links that verify; one sample link; and
// last the count of problems and warnings ("check: OK", "check: 2 problems,
// 1 warning"). With --list NAME, also the templates that list gets.
//
// The keys, how each is shown and which check each gets come from the
// settings table (config/settings.hpp): a key added there is shown at once.
// The folder probes are cli/folder_probe.hpp's.
//
// Failures: none escape; what cannot be examined is a finding. It writes no
// copy and no log line: the probe files it creates to see whether a folder
// takes files are removed again (a probe that cannot be removed is a
// problem that names it).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/findings.hpp"
#include "config/config.hpp"
#include "config/settings.hpp"

namespace cli {

// Everything check finds for a program in `program_folder` whose
// configuration candidates are `candidates`, in order.
Findings check_installation(std::string_view program_folder,
                            const std::vector<std::string>& candidates);

// Everything check finds for a program in `program_folder` whose
// configuration was probed as `probe` and reads as `settings`.
// With `list`, also the footer templates that list gets, each tested.
Findings check_loaded(std::string_view program_folder, const config::ConfigProbe& probe,
                      const config::Settings& settings,
                      std::optional<std::string_view> list = std::nullopt);

// The NAME of "--list NAME" among the words after the command word, or
// nothing; other words are ignored.
std::optional<std::string_view> list_argument(std::span<const std::string> args);

// Prints the findings of this program's installation to standard output,
// for the list that `args` names with --list, if any. Exit status 0 when no
// problem was found (warnings may have been), 1 otherwise.
int run_check(std::string_view program_folder, const config::ConfigProbe& probe,
              const config::Settings& settings, std::span<const std::string> args);

}  // namespace cli
