#pragma once
#include <memory>

#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/State/HubServices.h"

namespace heltor {

// The listening ports for the hub: the application's port manager, called as it is.
class PortScannerSource final : public hub::PortScanner {
public:
    explicit PortScannerSource(std::shared_ptr<PortManager> ports) : ports_(std::move(ports)) {}

    std::vector<ListeningPortInfo> scanPorts(bool force) override { return ports_->scanPorts(force); }

private:
    std::shared_ptr<PortManager> ports_;
};

}  // namespace heltor
