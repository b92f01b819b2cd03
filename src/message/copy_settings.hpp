// What a run's settings say about the copies of its message: whether links
// can be signed at all, the lists this server hosts, the return path the
// copies carry, the optional header fields they gain and the footer
// templates of the message's list. The same settings make the outline, the
// plan and the reference copy.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "message/one_click.hpp"
#include "message/template.hpp"

namespace message {

struct CopySettings {
  CopySettings() = default;
  // Links can be signed when both the secret and the gateway are set.
  CopySettings(std::string_view secret, std::string_view gateway)
      : links_configured(!secret.empty() && !gateway.empty()),
        https_links(one_click_gateway(gateway)) {}

  // Whether each copy can carry a signed link; without, every copy is the
  // passthrough copy (kReasonNotConfigured).
  bool links_configured = false;
  // The `list_domains` setting, ASCII-folded; empty means every list is
  // hosted here.
  std::span<const std::string> hosted_domains;
  // The envelope sender: the copies begin with "Return-Path: <...>" when set
  // ("" is the null sender).
  std::optional<std::string_view> return_path;
  // Whether the links are https: URLs (one_click_gateway of the gateway).
  bool https_links = false;
  // The `one_click_unsubscribe` setting: copies with a footer carry the
  // List-Unsubscribe pair with their own link, when https_links holds.
  bool one_click_unsubscribe = false;
  // The copies of a message that names its list go out From the list
  // address on the author's behalf (from_rewrite.hpp). Whether they should
  // is the run's decision, made once per message.
  bool rewrite_from = false;
  // The footer templates for the list the message came from, asked for once
  // per outline, when the message is list mail that may get footers. Unset,
  // or forms without templates: the built-in footers. The plan keeps copies
  // of the templates it hands out; the reference path uses them while it
  // makes its copy.
  std::function<FooterForms(std::string_view list_identity)> footers_for{};
};

}  // namespace message
