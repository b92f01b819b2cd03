// TXT lookups through the C library's resolver (res_nquery on a resolver
// state of the call's own, read from /etc/resolv.conf). No DNS code of ours:
// the library builds, sends, retries and checks the queries; we read the
// answer section with its ns_parserr.
//
// Failures: every outcome is a TxtAnswer; nothing throws.
//
// Limits: the retry timer counts whole seconds, so a query is sent only
// while at least one second of its budget is left, to as many servers of
// resolv.conf as there are whole seconds, each tried once with an equal
// share: a server that never answers costs at most the budget.
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace platform {

namespace {

// The largest DNS message over TCP; UDP answers are smaller.
constexpr int kAnswerBytes = 65535;

// Closes the resolver state whatever way the call ends.
class ResolverState {
 public:
  ResolverState() { std::memset(&state_, 0, sizeof state_); }
  ~ResolverState() {
    if (open_) res_nclose(&state_);
  }
  ResolverState(const ResolverState&) = delete;
  ResolverState& operator=(const ResolverState&) = delete;
  bool open() {
    open_ = res_ninit(&state_) == 0;
    return open_;
  }
  res_state get() { return &state_; }

 private:
  struct __res_state state_;
  bool open_ = false;
};

void read_txt_records(const unsigned char* answer, int length, TxtAnswer& out) {
  ns_msg msg;
  if (ns_initparse(answer, length, &msg) != 0) {
    out.status = TxtStatus::kFailed;
    out.detail = "malformed answer";
    return;
  }
  const int count = ns_msg_count(msg, ns_s_an);
  for (int i = 0; i < count; ++i) {
    ns_rr rr;
    if (ns_parserr(&msg, ns_s_an, i, &rr) != 0) {
      out.status = TxtStatus::kFailed;
      out.detail = "malformed answer";
      out.records.clear();
      return;
    }
    if (ns_rr_type(rr) != ns_t_txt || ns_rr_class(rr) != ns_c_in) continue;  // a CNAME
    const unsigned char* data = ns_rr_rdata(rr);
    const unsigned char* end = data + ns_rr_rdlen(rr);
    std::string record;
    while (data < end) {
      const std::size_t len = *data++;
      const std::size_t take = std::min<std::size_t>(len, static_cast<std::size_t>(end - data));
      record.append(reinterpret_cast<const char*>(data), take);
      data += take;
    }
    out.records.push_back(std::move(record));
  }
  out.status = out.records.empty() ? TxtStatus::kNoData : TxtStatus::kRecords;
}

}  // namespace

TxtAnswer query_txt(std::string_view name, std::chrono::milliseconds budget) {
  TxtAnswer out;
  const long long seconds = budget.count() / 1000;
  if (seconds < 1) {
    out.detail = "time budget spent";
    return out;
  }
  ResolverState state;
  if (!state.open()) {
    out.detail = "no resolver configuration";
    return out;
  }
  res_state st = state.get();
  // Only the name asked for: no search list, no default domain.
  st->options &= ~static_cast<unsigned long>(RES_DNSRCH | RES_DEFNAMES);
  st->options |= RES_USE_EDNS0;
  st->nscount = static_cast<int>(std::min<long long>(std::max(st->nscount, 1), seconds));
  st->retrans = static_cast<int>(seconds / st->nscount);
  st->retry = 1;

  const std::string host(name);
  std::vector<unsigned char> answer(kAnswerBytes);
  const int length = res_nquery(st, host.c_str(), ns_c_in, ns_t_txt, answer.data(), kAnswerBytes);
  if (length < 0) {
    switch (st->res_h_errno) {
      case HOST_NOT_FOUND:
        out.status = TxtStatus::kNxDomain;
        break;
      case NO_DATA:
        out.status = TxtStatus::kNoData;
        break;
      case TRY_AGAIN:
        out.detail = "timed out or server failure";
        break;
      default:
        out.detail = "query refused or failed";
        break;
    }
    return out;
  }
  read_txt_records(answer.data(), std::min(length, kAnswerBytes), out);
  return out;
}

}  // namespace platform
