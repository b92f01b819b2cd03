// The configuration keys the program reads, in the order the documentation
// lists them. `check` names a key outside this table as unknown and
// suggests the nearest one here.
#pragma once

#include <string_view>

namespace config {

struct KnownKey {
  std::string_view name;  // lower case, as config_value() is asked for it
};

// One key a line, so that each setting's change stays a line of its own.
// clang-format off
inline constexpr KnownKey kKnownKeys[] = {
    {"cgp_base_dir"},
    {"submitted_dir"},
    {"hmac_secret"},
    {"gateway_url"},
    {"log_dir"},
    {"log_level"},
    {"footer_text_file"},
    {"footer_html_file"},
    {"footer_folder"},
    {"list_domains"},
    {"one_click_unsubscribe"},
    {"write_threads"},
};
// clang-format on

}  // namespace config
