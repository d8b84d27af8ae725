#pragma once

namespace heltor {

// Constants shared by every deliverable.
namespace AppConstants {

// The group that the application and the widget executable share: the name of the folder that
// holds the shared metrics file. Both deliverables must agree on it.
inline constexpr const char* kAppGroupID = "group.com.korvadesh.heltor";

}  // namespace AppConstants

}  // namespace heltor
