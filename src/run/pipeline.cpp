#include "run/pipeline.hpp"

#include <utility>

#include "config/log.hpp"
#include "config/log_form.hpp"
#include "link/signature.hpp"
#include "link/url.hpp"
#include "message/address.hpp"
#include "message/gate.hpp"
#include "run/from_rewrite.hpp"

namespace run {

namespace {

constexpr std::string_view kNoRecipients =
    "no recipients in the arguments or the queue file's envelope \xE2\x80\x94 nothing to do "
    "(does the rule pass [RCPT], or [FILE] with R lines?)";

// The reason of the plan for copies whose link cannot be signed; no copy
// shows it.
constexpr std::string_view kCannotSign = "the link cannot be signed";

// The sample a run signs before it plans, to learn whether the library can.
constexpr std::string_view kProbe = "check";

message::CopySettings copy_settings_of(const config::Settings& settings,
                                       const MessageFacts& facts) {
  message::CopySettings copy;
  copy.links_configured = settings.links_configured();
  copy.hosted_domains = settings.hosted_domains;
  if (facts.return_path.has_value()) copy.return_path = *facts.return_path;
  copy.https_links = message::one_click_gateway(settings.gateway_url);
  copy.one_click_unsubscribe = settings.one_click_unsubscribe;
  copy.rewrite_from = facts.rewrite_from;
  return copy;
}

std::string passthrough_warning_for(std::string_view reason) {
  std::string warning = "injection failed: ";
  warning.append(config::log_form(reason));
  warning.append(" \xE2\x80\x94 passing through unchanged");
  return warning;
}

message::CopyRenderer& renderer_of(std::unique_ptr<message::CopyRenderer>& renderer,
                                   const message::CopyPlan& plan) {
  if (!renderer) renderer = std::make_unique<message::CopyRenderer>(plan);
  return *renderer;
}

}  // namespace

const message::CopyPlan& PreparedRun::passthrough_plan(const config::Settings& settings) const {
  std::lock_guard<std::mutex> guard(lazy_->lock);
  if (!lazy_->plan) {
    lazy_->plan.emplace(message::plan_copies(
        envelope.message, message::passthrough_outline(outline, std::string(kCannotSign)),
        copy_settings_of(settings, facts)));
  }
  return *lazy_->plan;
}

PreparedRun prepare_run(
    const config::Settings& settings, const RuleArgs& rule, Intake content,
    std::function<message::FooterForms(std::string_view list_identity)> footers_for,
    const dkim::Keyring* keys, bool log_keys) {
  PreparedRun run;
  run.content = std::make_unique<const std::string>(std::move(content.bytes));
  run.envelope = split_envelope(*run.content);
  if (run.envelope.size != 0 && config::log_enabled(config::LogLevel::kDebug)) {
    config::log_line(config::LogLevel::kDebug, describe_envelope(run.envelope));
  }
  run.facts.return_path = choose_return_path(rule.return_path, run.envelope.return_path);
  run.facts.recipients = rule.recipients.empty() ? run.envelope.recipients : rule.recipients;
  if (run.facts.recipients.empty()) {
    run.refusal = kNoRecipients;
    run.no_recipients = true;
    return run;
  }
  if (const auto refusal = message::message_refusal(run.envelope.message, content.complete)) {
    run.refusal = *refusal;
    return run;
  }

  message::CopySettings copy = copy_settings_of(settings, run.facts);
  // The outline asks for the templates once it knows the message is mail of
  // a list whose links can be signed, before the body is walked. One
  // signature then, before the walk and the plan take their memory, shows
  // that the crypto library signs, so that a later failure to sign is known
  // to be memory running out. Other messages never load the library.
  copy.footers_for = [&](std::string_view list_identity) {
    run.signing_verified = link::sign_link(settings.hmac_secret, kProbe, kProbe).ok();
    return footers_for ? footers_for(list_identity) : message::FooterForms{};
  };
  run.outline = message::outline_message(run.envelope.message, copy);
  run.from_rewrite = decide_from_rewrite(settings, run.envelope.message, run.outline.list_identity,
                                         dmarc::system_resolver());
  run.facts.rewrite_from = run.from_rewrite.rewrite;
  copy.rewrite_from = run.facts.rewrite_from;
  run.plan = message::plan_copies(run.envelope.message, run.outline, copy);
  // The plan holds what it needs of the pieces.
  run.outline.pieces = {};
  if (!run.plan.has_footer()) run.passthrough_warning = passthrough_warning_for(run.plan.reason());
  if (keys != nullptr) {
    constexpr std::uint64_t kNsPerSecond = 1000000000;
    run.dkim = plan_signing(keys, run.outline.list_identity, run.plan,
                            copy.one_click_unsubscribe && run.plan.has_footer(),
                            platform::now_ns() / kNsPerSecond, log_keys);
  }
  return run;
}

namespace {

base::Result<RenderedCopy> render_unsigned(const PreparedRun& prepared,
                                           const config::Settings& settings,
                                           std::string_view recipient, Renderers& renderers) {
  RenderedCopy copy;
  if (const auto refusal = message::recipient_refusal(recipient)) {
    copy.refusal = *refusal;
    return copy;
  }
  const message::CopyPlan& plan = prepared.plan;
  if (!plan.has_footer()) {
    message::CopyRenderer& r = renderer_of(renderers.plan, plan);
    copy.kind = RenderedCopy::Kind::kPassthrough;
    copy.pieces = r.render(recipient, {});
    copy.size = r.size();
    copy.reason = plan.reason();
    copy.warning = prepared.passthrough_warning;
    return copy;
  }
  // The renderer reads the link only while it renders: no piece points into it.
  const auto link = link::build_unsub_url(settings.gateway_url, settings.hmac_secret,
                                          plan.list_identity(), recipient);
  if (!link.ok()) {
    if (link.code() == base::Code::kOutOfMemory || prepared.signing_verified) {
      return base::Result<RenderedCopy>::failure(link.reason(), base::Code::kOutOfMemory);
    }
    // The library cannot sign at all: the recipient still gets the message.
    message::CopyRenderer& r =
        renderer_of(renderers.passthrough, prepared.passthrough_plan(settings));
    renderers.own_reason = link.reason();
    renderers.own_warning = passthrough_warning_for(link.reason());
    copy.kind = RenderedCopy::Kind::kPassthrough;
    copy.pieces = r.render(recipient, {});
    copy.size = r.size();
    copy.reason = renderers.own_reason;
    copy.warning = renderers.own_warning;
    return copy;
  }
  message::CopyRenderer& r = renderer_of(renderers.plan, plan);
  copy.kind = RenderedCopy::Kind::kFooter;
  copy.pieces = r.render(recipient, link.value());
  copy.size = r.size();
  return copy;
}

}  // namespace

base::Result<RenderedCopy> render_recipient(const PreparedRun& prepared,
                                            const config::Settings& settings,
                                            std::string_view recipient, Renderers& renderers) {
  auto rendered = render_unsigned(prepared, settings, recipient, renderers);
  if (!rendered.ok() || !prepared.dkim.has_value()) return rendered;
  RenderedCopy& copy = rendered.value();
  if (copy.kind == RenderedCopy::Kind::kRefused) return rendered;
  // A copy from the passthrough plan shares no hashed bytes with the plan's.
  const bool from_plan = copy.kind == RenderedCopy::Kind::kFooter || !prepared.plan.has_footer();
  auto signed_pieces = sign_copy(*prepared.dkim, from_plan, copy.pieces, renderers.dkim);
  if (!signed_pieces.ok()) return base::Result<RenderedCopy>::failure_of(signed_pieces);
  copy.pieces = signed_pieces.value();
  copy.size += renderers.dkim.field.size();
  return rendered;
}

}  // namespace run
