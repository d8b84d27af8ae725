#pragma once

namespace heltor::BuildInfo {

// The project's version ("0.1.0").
const char* shortVersion();
// `git describe` of the source tree when the build was configured; "unknown" outside a checkout.
const char* buildNumber();

}  // namespace heltor::BuildInfo
