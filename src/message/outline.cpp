#include "message/outline.hpp"

#include <utility>

#include "message/classify.hpp"
#include "message/reasons.hpp"

namespace message {

Outline outline_message(std::string_view message, const CopySettings& settings) {
  Outline outline;
  ListFacts facts = find_list(message, settings.hosted_domains);
  outline.list_identity = std::move(facts.list_identity);
  // Without both settings no link can be signed, so no footer can be
  // written; that reason comes before anything the message says.
  if (!settings.links_configured) {
    outline.reason = kReasonNotConfigured;
    return outline;
  }
  if (!facts.reason.empty()) {
    outline.reason = facts.reason;
    return outline;
  }
  if (settings.footers_for) outline.templates = settings.footers_for(outline.list_identity);
  auto walked = walk_body(facts.header_text, facts.body);
  if (!walked.ok()) {
    outline.reason = walked.reason();
    outline.templates = {};
    return outline;
  }
  outline.pieces = walked.take();
  return outline;
}

Outline passthrough_outline(const Outline& outline, std::string reason) {
  Outline passthrough;
  passthrough.list_identity = outline.list_identity;
  passthrough.reason = std::move(reason);
  return passthrough;
}

}  // namespace message
