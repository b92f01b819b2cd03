// The configuration keys the program reads, in the order the documentation
// lists them. `check` names a key outside this table as unknown and
// suggests the nearest one here.
#pragma once

#include <string_view>

namespace config {

struct KnownKey {
  std::string_view name;  // lower case, as config_value() is asked for it
};

inline constexpr KnownKey kKnownKeys[] = {
    {"cgp_base_dir"}, {"submitted_dir"}, {"hmac_secret"},   {"gateway_url"},
    {"log_dir"},      {"log_level"},     {"write_threads"},
};

}  // namespace config
