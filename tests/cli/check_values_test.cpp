#include "cli/check_values.hpp"

#include <gtest/gtest.h>

#include "config/settings.hpp"

namespace cli {
namespace {

// Whether each finding stops copies or footers.
std::vector<bool> stops_of(const Findings& f) {
  std::vector<bool> out;
  for (const Finding& one : f.all()) out.push_back(one.kind == Finding::Kind::kProblem);
  return out;
}

// The lines that `check` makes of one configuration line; none may stop
// copies or footers.
std::vector<std::string> line_findings(std::string_view line,
                                       void (*check)(const config::ConfigEntry&, Findings&)) {
  const auto entries = config::parse_config_entries(line);
  EXPECT_EQ(entries.size(), 1u);
  Findings f;
  if (entries.size() == 1) check(entries[0], f);
  for (bool stops : stops_of(f)) EXPECT_FALSE(stops);
  return f.lines();
}

TEST(KeyDistance, Edits) {
  struct Case {
    std::string_view a, b;
    std::size_t want;  // with cap 2
  };
  const Case cases[] = {
      {"submitted_dir", "submitted_dir", 0},
      {"submited_dir", "submitted_dir", 1},   // a letter left out
      {"submitted_dri", "submitted_dir", 1},  // two neighbours swapped
      {"hmac-secret", "hmac_secret", 1},      // one letter for another
      {"gateway_uri", "gateway_url", 1},
      {"log_dirs", "log_dir", 1},
      {"logdir", "log_dir", 1},
      {"lgo_devel", "log_level", 2},
      {"gateway", "gateway_url", 3},  // beyond the cap
      {"", "log_dir", 3},
      {"x", "", 1},
      {"ab", "ba", 1},
      {"abc", "ca", 3},  // optimal string alignment: no edit of a swapped pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(key_distance(c.a, c.b, 2), c.want);
    EXPECT_EQ(key_distance(c.b, c.a, 2), c.want);
  }
  // A long key is refused by its length alone.
  EXPECT_EQ(key_distance(std::string(1'000'000, 'x'), "log_dir", 2), 3u);
}

TEST(NearestKnownKey, Suggestions) {
  struct Case {
    std::string_view key;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"submited_dir", "submitted_dir"},
      {"hmac-secret", "hmac_secret"},
      {"hmacsecret", "hmac_secret"},
      {"gateway_uri", "gateway_url"},
      {"loglevel", "log_level"},
      {"log_dirr", "log_dir"},
      {"cgp_basedir", "cgp_base_dir"},
      {"secret", std::nullopt},
      {"", std::nullopt},
      {"debug", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(nearest_known_key(c.key), c.want);
  }
  // A known key is nearest to itself.
  for (const config::SettingRow& k : config::setting_rows())
    EXPECT_EQ(nearest_known_key(k.name), k.name);
}

TEST(ShownValue, Forms) {
  EXPECT_EQ(shown_value(""), "empty");
  EXPECT_EQ(shown_value("C:\\CommuniGate Files"), "C:\\CommuniGate Files");
  EXPECT_EQ(shown_value("4\rlog_dir=x"), "\"4\\rlog_dir=x\"");
}

TEST(CheckValueShape, Lines) {
  struct Case {
    std::string_view name;
    std::string_view line;  // one configuration line
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"plain", "gateway_url = https://x/unsub", {}},
      {"empty", "gateway_url =", {}},
      {"double quotes removed",
       "gateway_url = \"https://x/unsub\"",
       {"warning: line 1: the double quotes around the value of gateway_url were removed; the "
        "value is the text between them"}},
      {"a remark after the value",
       "log_level = 4 # debug",
       {"warning: line 1: the value of log_level holds \" #\", but a remark must be on a line "
        "of its own: the value runs to the end of the line"}},
      {"a remark after a quoted value",
       "hmac_secret = \"abc\" # old one",
       {"warning: line 1: the value of hmac_secret holds \" #\", but a remark must be on a line "
        "of its own: the value runs to the end of the line"}},
      {"\" #\" inside double quotes is meant",
       "hmac_secret = \"abc # def\"",
       {"warning: line 1: the double quotes around the value of hmac_secret were removed; the "
        "value is the text between them"}},
      {"a hash without a space before it", "hmac_secret = abc#def", {}},
      {"single quotes",
       "submitted_dir = 'C:\\CommuniGate Files\\Submitted'",
       {"warning: line 1: the value of submitted_dir is in single quotes, which stay part of it "
        "(only double quotes are removed)"}},
      {"an opening quote only",
       "submitted_dir = \"C:\\CommuniGate Files\\Submitted",
       {"warning: line 1: the value of submitted_dir starts with a quotation mark, which stays "
        "part of the value"}},
      {"a closing quote only",
       "log_dir = /var/log\"",
       {"warning: line 1: the value of log_dir ends with a quotation mark, which stays part of "
        "the value"}},
      {"mixed quotes",
       "log_dir = \"/var/log'",
       {"warning: line 1: the value of log_dir starts and ends with a quotation mark, which "
        "stays part of the value"}},
      {"two pairs",
       "hmac_secret = \"\"abc\"\"",
       {"warning: line 1: the double quotes around the value of hmac_secret were removed; the "
        "value is the text between them",
        "warning: line 1: the value of hmac_secret still starts and ends with a quotation mark, "
        "which stays part of the value"}},
      {"a lone quote",
       "hmac_secret = \"",
       {"warning: line 1: the value of hmac_secret starts and ends with a quotation mark, which "
        "stays part of the value"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line_findings(c.line, check_value_shape), c.want);
  }
}

TEST(CheckGatewayUrl, Table) {
  struct Case {
    std::string_view url;
    std::vector<std::string> want;
    std::vector<bool> stops;
  };
  const Case cases[] = {
      {"https://lists.example.org/unsub",
       {"gateway_url starts with https:// and holds no ? or #"},
       {false}},
      {"HTTPS://lists.example.org/",
       {"gateway_url starts with https:// and holds no ? or #"},
       {false}},
      {"", {}, {}},
      {"https://lists.example.org/unsub?x=1",
       {"problem: gateway_url holds \"?\", so every link gets a second \"?\" and none verifies"},
       {true}},
      {"https://lists.example.org/unsub#top",
       {"problem: gateway_url holds \"#\", so the list, the address and the signature never "
        "reach the gateway"},
       {true}},
      {"http://lists.example.org/unsub",
       {"warning: gateway_url starts with http://, so the signed links travel unencrypted"},
       {false}},
      {"lists.example.org/unsub",
       {"problem: gateway_url does not start with https://, so the links in the footers do not "
        "open"},
       {true}},
      {"'https://lists.example.org/unsub'",
       {"problem: gateway_url does not start with https://, so the links in the footers do not "
        "open"},
       {true}},
      {"http://x/?a#b",
       {"problem: gateway_url holds \"?\", so every link gets a second \"?\" and none verifies",
        "problem: gateway_url holds \"#\", so the list, the address and the signature never "
        "reach the gateway",
        "warning: gateway_url starts with http://, so the signed links travel unencrypted"},
       {true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Findings f;
    check_gateway_url(c.url, f);
    EXPECT_EQ(f.lines(), c.want);
    EXPECT_EQ(stops_of(f), c.stops);
  }
}

TEST(CheckLogLevel, Table) {
  struct Case {
    std::string_view line;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"log_level = 4", {}},
      {"log_level = +4", {}},
      {"log_level = 0004", {}},
      {"log_level = 255", {}},
      {"log_level = -0", {}},
      {"log_level =", {}},
      {"log_level = debug",
       {"warning: line 1: log_level \"debug\" is not a whole number, so level 3 is used"}},
      {"log_level = 4.0",
       {"warning: line 1: log_level \"4.0\" is not a whole number, so level 3 is used"}},
      {"log_level = \"4\"", {}},  // the quotes are removed first
      {"log_level = 256",
       {"warning: line 1: log_level 256 counts as 0: only the numbers 0 to 255 are taken as they "
        "are"}},
      {"log_level = -1",
       {"warning: line 1: log_level -1 counts as 255: only the numbers 0 to 255 are taken as they "
        "are"}},
      {"log_level = 99999999999999999999",
       {"warning: line 1: log_level 99999999999999999999 counts as 3: only the numbers 0 to 255 "
        "are "
        "taken as they are"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(line_findings(c.line, check_log_level), c.want);
  }
}

TEST(Findings, SummaryAndStatus) {
  struct Case {
    std::size_t problems, warnings;
    std::string_view summary;
  };
  const Case cases[] = {
      {0, 0, "check: OK"},
      {0, 1, "check: OK, 1 warning"},
      {0, 2, "check: OK, 2 warnings"},
      {1, 0, "check: 1 problem"},
      {2, 1, "check: 2 problems, 1 warning"},
  };
  for (const Case& c : cases) {
    Findings f;
    f.fact("program folder: /x");
    for (std::size_t k = 0; k < c.warnings; ++k) f.warning("w");
    for (std::size_t k = 0; k < c.problems; ++k) f.problem("p");
    EXPECT_EQ(f.summary_line(), c.summary);
    EXPECT_EQ(f.exit_status(), c.problems > 0 ? 1 : 0) << c.summary;
  }
  Findings f;
  f.warning("a warning");
  f.problem("one");
  EXPECT_EQ(f.report(), "warning: a warning\nproblem: one\ncheck: 1 problem, 1 warning\n");
}

}  // namespace
}  // namespace cli
