#include "main/copies.hpp"

#include <string>

#include "link/signature.hpp"
#include "link/url.hpp"
#include "message/classify.hpp"

namespace driver {

message::CopyPlan plan_run_copies(std::string_view message, const RunSettings& settings) {
  message::CopySettings copy(settings.hmac_secret, settings.gateway_url);
  copy.hosted_domains = settings.hosted_domains;
  if (settings.return_path.has_value()) copy.return_path = *settings.return_path;
  copy.one_click_unsubscribe = settings.one_click_unsubscribe;
  copy.footers_for = settings.footers_for;
  // A message of one of our lists gets signed links: one signature now,
  // before the plan takes its memory, shows that the crypto library signs,
  // so that a later failure to sign is known to be memory running out. Then
  // sign_link throws std::bad_alloc and the run stops, instead of writing a
  // copy without its link. Other messages never load the library.
  if (message::classify_message(message, copy.hmac_secret, copy.gateway_url, copy.hosted_domains)
          .ok()) {
    (void)link::check_signing(copy.hmac_secret);
  }
  return message::plan_copies(message, copy);
}

message::CopyPlan plan_passthrough_copies(std::string_view message, const RunSettings& settings) {
  RunSettings without_footers = settings;
  without_footers.hmac_secret.clear();
  return plan_run_copies(message, without_footers);
}

base::Result<std::string> recipient_link(const message::CopyPlan& plan, const RunSettings& settings,
                                         std::string_view recipient) {
  return link::build_unsub_url(settings.gateway_url, settings.hmac_secret, plan.list_identity(),
                               recipient);
}

std::span<const std::string_view> render_copy(const message::CopyPlan& plan,
                                              message::CopyRenderer& renderer,
                                              const RunSettings& settings,
                                              std::string_view recipient) {
  if (!plan.has_footer()) return renderer.render(recipient, {});
  // The renderer reads the link only while it renders: no piece points into it.
  const auto link = recipient_link(plan, settings, recipient);
  if (!link.ok()) return {};
  return renderer.render(recipient, link.value());
}

}  // namespace driver
