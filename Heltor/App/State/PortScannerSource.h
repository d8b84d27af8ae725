#pragma once
#include "Heltor/App/State/HubServices.h"
#include "Heltor/Services/Processes/PortManager.h"

namespace heltor {

// The listening ports for the hub: the process's port manager, called as it is.
class PortScannerSource final : public hub::PortScanner {
public:
    explicit PortScannerSource(PortManager& ports = PortManager::shared()) : ports_(ports) {}

    std::vector<ListeningPortInfo> scanPorts(bool force) override { return ports_.scanPorts(force); }

private:
    PortManager& ports_;
};

}  // namespace heltor
