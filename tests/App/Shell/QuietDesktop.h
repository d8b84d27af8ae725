#pragma once
#include "Heltor/State/HubServices.h"

namespace heltor::testing {

// A desktop that takes the hub's requests (dock icon, appearance) and does nothing with them, so a
// test's windows never change the session's own settings.
class QuietDesktop final : public hub::DesktopHooks {
public:
    void setShowsDockIcon(bool) override {}
    void applyAppearance(AppAppearance) override {}
};

}  // namespace heltor::testing
