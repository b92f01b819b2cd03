// The marker field that every copy carries. The server-wide rule matches a
// list message only while it lacks the marker, so the marker is what keeps
// the rule from matching our own copies when the server takes them from the
// Submitted folder.
#pragma once

#include <string_view>

namespace message {

inline constexpr std::string_view kMarkerName = "X-Quill-Injected";
// The whole field as the copies carry it (without its line end) and as the
// rule's condition names it.
inline constexpr std::string_view kMarkerField = "X-Quill-Injected: 1";

}  // namespace message
