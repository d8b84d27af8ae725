#pragma once

namespace heltor {

// Constants shared by every deliverable. None is declared: nothing depends on this namespace.
namespace AppConstants {}

}  // namespace heltor
