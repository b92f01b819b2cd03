// What a run's settings say about the copies of its message: the signing
// secret and gateway of the link, the lists this server hosts, the return
// path the copies carry, the optional header fields they gain and the footer
// templates of the message's list. The same settings make the reference copy
// and the plan.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "message/template.hpp"

namespace message {

struct CopySettings {
  CopySettings() = default;
  // The link's settings; everything else as when unset.
  CopySettings(std::string_view secret, std::string_view gateway)
      : hmac_secret(secret), gateway_url(gateway) {}

  std::string_view hmac_secret;
  std::string_view gateway_url;
  // The `list_domains` setting, ASCII-folded (parse_list_domains); empty
  // means every list is hosted here.
  std::span<const std::string> hosted_domains;
  // The envelope sender: the copies begin with "Return-Path: <...>" when set
  // ("" is the null sender).
  std::optional<std::string_view> return_path;
  // The `one_click_unsubscribe` setting: copies with a footer carry the
  // List-Unsubscribe pair with their own link.
  bool one_click_unsubscribe = false;
  // The footer templates for the list the message came from, asked for once
  // the message is classified as list mail (once per plan, once per
  // reference copy). Unset, or forms without templates: the built-in
  // footers. The plan keeps copies of the templates it hands out; the
  // reference path uses them while it makes its copy.
  std::function<FooterForms(std::string_view list_identity)> footers_for{};
};

}  // namespace message
