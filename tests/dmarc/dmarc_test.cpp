#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dmarc/decision.hpp"
#include "dmarc/record.hpp"
#include "dmarc/walk.hpp"

namespace dmarc {
namespace {

using platform::TxtAnswer;
using platform::TxtStatus;

// A resolver answering from a table: a name not in it does not exist; an
// entry "FAIL" fails; an entry "NODATA" exists without TXT. Records are
// separated by "|".
struct TableResolver {
  std::map<std::string, std::string> table;
  std::vector<std::string>* asked;

  TxtAnswer operator()(std::string_view name, std::chrono::milliseconds) const {
    asked->emplace_back(name);
    TxtAnswer a;
    const auto it = table.find(std::string(name));
    if (it == table.end()) {
      a.status = TxtStatus::kNxDomain;
    } else if (it->second == "FAIL") {
      a.detail = "timed out";
    } else if (it->second == "NODATA") {
      a.status = TxtStatus::kNoData;
    } else {
      a.status = TxtStatus::kRecords;
      std::string_view rest = it->second;
      while (true) {
        const std::size_t bar = rest.find('|');
        a.records.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
      }
    }
    return a;
  }
};

TEST(Record, Parse) {
  struct Case {
    std::string_view txt;
    bool is_record;
    Disposition p;
    std::optional<Disposition> sp, np;
    std::optional<bool> psd;
  };
  using D = Disposition;
  const Case cases[] = {
      {"v=DMARC1; p=reject", true, D::kReject, {}, {}, {}},
      {"v=DMARC1;p=quarantine;sp=none;np=reject;psd=n", true, D::kQuarantine, D::kNone, D::kReject,
       false},
      {" v = DMARC1 ; p = Reject ; psd=y ", true, D::kReject, {}, {}, true},
      {"v=DMARC1", true, D::kNone, {}, {}, {}},
      {"v=DMARC1; p=bogus; sp=bogus", true, D::kNone, {}, {}, {}},
      {"v=DMARC1; rua=mailto:a@b.example; p=reject", true, D::kReject, {}, {}, {}},
      {"p=reject; v=DMARC1", false, D::kNone, {}, {}, {}},
      {"v=spf1 -all", false, D::kNone, {}, {}, {}},
      {"v=dmarc1; p=reject", false, D::kNone, {}, {}, {}},
      {"v=DMARC10; p=reject", false, D::kNone, {}, {}, {}},
      {"", false, D::kNone, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.txt);
    const std::optional<Record> r = parse_record(c.txt);
    ASSERT_EQ(r.has_value(), c.is_record);
    if (!r) continue;
    EXPECT_EQ(r->p, c.p);
    EXPECT_EQ(r->sp, c.sp);
    EXPECT_EQ(r->np, c.np);
    EXPECT_EQ(r->psd, c.psd);
  }
}

TEST(Walk, Targets) {
  struct Case {
    std::string_view domain;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Mail.Example.COM.", {"mail.example.com", "example.com", "com"}},
      {"com", {"com"}},
      {"a.b.c.d.e.f.g.h.i.example",
       {"a.b.c.d.e.f.g.h.i.example", "d.e.f.g.h.i.example", "e.f.g.h.i.example", "f.g.h.i.example",
        "g.h.i.example", "h.i.example", "i.example", "example"}},
      {"b.c.d.e.f.g.example",
       {"b.c.d.e.f.g.example", "c.d.e.f.g.example", "d.e.f.g.example", "e.f.g.example",
        "f.g.example", "g.example", "example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    const std::vector<std::string> got = walk_targets(c.domain);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(got.size(), kMaxWalkQueries);
  }
}

const std::map<std::string, std::string> kZone = {
    {"_dmarc.reject.example", "v=DMARC1; p=reject"},
    {"_dmarc.quarantine.example", "v=DMARC1; p=quarantine"},
    {"_dmarc.none.example", "v=DMARC1; p=none"},
    {"_dmarc.parent-sp.example", "v=DMARC1; p=none; sp=reject"},
    {"_dmarc.parent-p.example", "v=DMARC1; p=quarantine"},
    {"_dmarc.parent-np.example", "v=DMARC1; p=none; sp=none; np=reject"},
    {"exists.parent-np.example", "NODATA"},
    {"_dmarc.two.example", "v=DMARC1; p=reject|v=DMARC1; p=none"},
    {"_dmarc.spf.example", "v=spf1 -all|not dmarc"},
    {"_dmarc.mixed.example", "v=spf1 -all|v=DMARC1; p=reject"},
    {"_dmarc.down.example", "FAIL"},
    {"_dmarc.nodata.example", "NODATA"},
    // An organisation under a public suffix that says so.
    {"_dmarc.psd", "v=DMARC1; p=reject; psd=y"},
    {"_dmarc.corp.psd", "v=DMARC1; p=none"},
    {"_dmarc.other.psd", "v=DMARC1; p=reject"},
    {"_dmarc.team.corp.psd", "v=DMARC1; p=reject"},
    {"_dmarc.lists.corp.psd", "v=DMARC1; p=none"},
    {"_dmarc.own.psd", "v=DMARC1; p=reject; psd=n"},
};

TEST(Walk, Policy) {
  struct Case {
    std::string_view domain;
    Policy want;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"reject.example", Policy::kReject, {"_dmarc.reject.example"}},
      {"Quarantine.Example", Policy::kQuarantine, {"_dmarc.quarantine.example"}},
      {"none.example", Policy::kNone, {"_dmarc.none.example"}},
      {"nothing.example", Policy::kNoPolicy, {"_dmarc.nothing.example", "_dmarc.example"}},
      {"nodata.example", Policy::kNoPolicy, {"_dmarc.nodata.example", "_dmarc.example"}},
      {"a.parent-sp.example",
       Policy::kReject,
       {"_dmarc.a.parent-sp.example", "_dmarc.parent-sp.example"}},
      {"a.parent-p.example",
       Policy::kQuarantine,
       {"_dmarc.a.parent-p.example", "_dmarc.parent-p.example"}},
      {"gone.parent-np.example",
       Policy::kReject,
       {"_dmarc.gone.parent-np.example", "_dmarc.parent-np.example", "gone.parent-np.example"}},
      {"exists.parent-np.example",
       Policy::kNone,
       {"_dmarc.exists.parent-np.example", "_dmarc.parent-np.example", "exists.parent-np.example"}},
      {"two.example", Policy::kNoPolicy, {"_dmarc.two.example", "_dmarc.example"}},
      {"spf.example", Policy::kNoPolicy, {"_dmarc.spf.example", "_dmarc.example"}},
      {"mixed.example", Policy::kReject, {"_dmarc.mixed.example"}},
      {"down.example", Policy::kLookupFailed, {"_dmarc.down.example"}},
      {"x.down.example", Policy::kLookupFailed, {"_dmarc.x.down.example", "_dmarc.down.example"}},
      // Ten labels: the walk jumps to the last seven.
      {"a.b.c.d.e.f.g.h.parent-sp.example",
       Policy::kReject,
       {"_dmarc.a.b.c.d.e.f.g.h.parent-sp.example", "_dmarc.d.e.f.g.h.parent-sp.example",
        "_dmarc.e.f.g.h.parent-sp.example", "_dmarc.f.g.h.parent-sp.example",
        "_dmarc.g.h.parent-sp.example", "_dmarc.h.parent-sp.example", "_dmarc.parent-sp.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    std::vector<std::string> asked;
    Lookups lookups(TableResolver{kZone, &asked});
    EXPECT_EQ(lookup_policy(c.domain, lookups), c.want);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(Walk, OrganizationalDomain) {
  struct Case {
    std::string_view domain;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"team.corp.psd", "corp.psd"},  // psd=y at the top: one label below
      {"x.y.corp.psd", "corp.psd"},   // through names without records
      {"own.psd", "own.psd"},         // psd=n
      {"a.own.psd", "own.psd"},
      {"psd", "psd"},                             // psd=y on its own name
      {"mail.reject.example", "reject.example"},  // no psd: the record nearest the root
      {"nothing.example", "nothing.example"},     // no record at all
      {"a.down.example", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    std::vector<std::string> asked;
    Lookups lookups(TableResolver{kZone, &asked});
    EXPECT_EQ(organizational_domain(c.domain, lookups), c.want);
  }
}

TEST(Decision, Table) {
  struct Case {
    std::string_view name;
    RewriteSetting setting;
    std::optional<std::string_view> author;
    std::string_view list;
    bool rewrite;
    std::string_view reason;
    std::string_view note;
  };
  using S = RewriteSetting;
  const Case cases[] = {
      {"off", S::kNo, "reject.example", "lists.corp.psd", false, "", ""},
      {"reject", S::kYes, "Reject.Example", "lists.corp.psd", true, "reject",
       ", from rewritten (reject.example: reject)"},
      {"quarantine", S::kYes, "quarantine.example", "lists.corp.psd", true, "quarantine",
       ", from rewritten (quarantine.example: quarantine)"},
      {"none", S::kYes, "none.example", "lists.corp.psd", false, "none", ""},
      {"no record", S::kYes, "nothing.example", "lists.corp.psd", false, "no policy", ""},
      {"listed", S::kYes, "Gmail.example", "lists.corp.psd", true, "listed",
       ", from rewritten (gmail.example: listed)"},
      {"failed", S::kYes, "down.example", "lists.corp.psd", true, "lookup failed",
       ", from rewritten (down.example: lookup failed)"},
      {"unreadable From", S::kYes, std::nullopt, "lists.corp.psd", true, "lookup failed",
       ", from rewritten (From unreadable: lookup failed)"},
      {"aligned", S::kYes, "team.corp.psd", "lists.corp.psd", false, "aligned", ""},
      {"same domain", S::kYes, "team.corp.psd", "Team.Corp.PSD", false, "aligned", ""},
      {"other org, same suffix", S::kYes, "other.psd", "lists.corp.psd", true, "reject",
       ", from rewritten (other.psd: reject)"},
      {"always", S::kAlways, "none.example", "lists.corp.psd", true, "always",
       ", from rewritten (none.example: always)"},
  };
  const std::vector<std::string> listed = {"gmail.example"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const Decision d =
        decide_rewrite(c.setting, c.author, c.list, listed, TableResolver{kZone, &asked});
    EXPECT_EQ(d.rewrite, c.rewrite);
    EXPECT_EQ(d.reason, c.reason);
    EXPECT_EQ(from_rewritten_note(d), c.note);
    EXPECT_EQ(d.debug.size(), asked.size());
    if (c.setting != S::kYes || !c.author) {
      EXPECT_TRUE(asked.empty());
    }
  }
}

TEST(Decision, DebugLinesNameEachQueryAndAnswer) {
  std::vector<std::string> asked;
  std::map<std::string, std::string> zone = kZone;
  zone["_dmarc.odd.example"] = "v=DMARC1; p=reject\n\x01";
  const Decision d = decide_rewrite(RewriteSetting::kYes, "a.odd.example", "lists.corp.psd", {},
                                    TableResolver{zone, &asked});
  const std::vector<std::string> want = {
      "DMARC query _dmarc.a.odd.example: no such name",
      "DMARC query _dmarc.odd.example: \"v=DMARC1; p=reject\\x0a\\x01\"",
  };
  EXPECT_EQ(d.debug, want);
  std::vector<std::string> asked2;
  const Decision failed = decide_rewrite(RewriteSetting::kYes, "down.example", "lists.corp.psd", {},
                                         TableResolver{kZone, &asked2});
  EXPECT_EQ(failed.debug,
            std::vector<std::string>{"DMARC query _dmarc.down.example: failed (timed out)"});
}

TEST(Lookups, BudgetSpentAsksNothingMore) {
  int calls = 0;
  Lookups lookups(
      [&](std::string_view, std::chrono::milliseconds) {
        ++calls;
        return TxtAnswer{};
      },
      std::chrono::milliseconds(0));
  EXPECT_EQ(lookup_policy("a.example", lookups), Policy::kLookupFailed);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(lookups.debug_lines(),
            std::vector<std::string>{"DMARC query _dmarc.a.example: failed (time budget spent)"});
}

}  // namespace
}  // namespace dmarc
