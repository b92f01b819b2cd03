// TXT lookups through Windows' DNS client (DnsQuery_W of dnsapi.dll). No DNS
// code of ours: Windows builds, sends, retries and caches the queries.
//
// DnsQuery_W takes no timeout, and Windows' own timers can add up to about
// ten seconds for a server that never answers, so the query runs on a
// helper thread and the caller waits for it only as long as its budget: a
// query still running then is abandoned (kFailed, "timed out") and ends on
// its own; its result is dropped. The state both threads share is owned
// jointly, so whichever finishes last frees it.
//
// Failures: every outcome is a TxtAnswer; nothing throws out of the helper
// thread. A thread that cannot be started gives kFailed.
//
// Limits: the names are asked for as given (DNS_QUERY_NO_HOSTS_FILE, no
// multicast or NetBIOS fall-backs).
#include <windows.h>
// windns.h needs the types windows.h defines.
#include <windns.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

namespace platform {

namespace {

struct Shared {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  TxtAnswer answer;
};

std::string wide_to_utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

TxtAnswer run_query(const std::u16string& name) {
  TxtAnswer out;
  PDNS_RECORD records = nullptr;
  const DNS_STATUS status = DnsQuery_W(
      reinterpret_cast<const wchar_t*>(name.c_str()), DNS_TYPE_TEXT,
      DNS_QUERY_STANDARD | DNS_QUERY_NO_HOSTS_FILE | DNS_QUERY_NO_NETBT | DNS_QUERY_NO_MULTICAST,
      nullptr, &records, nullptr);
  if (status == DNS_ERROR_RCODE_NAME_ERROR) {
    out.status = TxtStatus::kNxDomain;
  } else if (status == DNS_INFO_NO_RECORDS) {
    out.status = TxtStatus::kNoData;
  } else if (status != 0) {
    out.detail = os_error_text(status == ERROR_TIMEOUT ? "timed out" : "query failed",
                               static_cast<long long>(status));
  } else {
    for (PDNS_RECORD r = records; r != nullptr; r = r->pNext) {
      if (r->wType != DNS_TYPE_TEXT || r->Flags.S.Section != DnsSectionAnswer) continue;
      std::string record;
      for (DWORD i = 0; i < r->Data.TXT.dwStringCount; ++i) {
        record += wide_to_utf8(r->Data.TXT.pStringArray[i]);
      }
      out.records.push_back(std::move(record));
    }
    out.status = out.records.empty() ? TxtStatus::kNoData : TxtStatus::kRecords;
  }
  if (records != nullptr) DnsRecordListFree(records, DnsFreeRecordList);
  return out;
}

}  // namespace

TxtAnswer query_txt(std::string_view name, std::chrono::milliseconds budget) {
  TxtAnswer out;
  if (budget.count() <= 0) {
    out.detail = "time budget spent";
    return out;
  }
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, wide = utf8_to_utf16(name)] {
      TxtAnswer answer;
      try {
        answer = run_query(wide);
      } catch (...) {  // memory ran out: nothing may escape the thread
        answer = TxtAnswer{};
        answer.detail = "query failed";
      }
      const std::lock_guard<std::mutex> lock(shared->mutex);
      shared->answer = std::move(answer);
      shared->done = true;
      shared->done_signal.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    out.detail = "could not start the query";
    return out;
  }
  std::unique_lock<std::mutex> lock(shared->mutex);
  if (!shared->done_signal.wait_for(lock, budget, [&] { return shared->done; })) {
    out.detail = "timed out";
    return out;
  }
  return std::move(shared->answer);
}

}  // namespace platform
