#pragma once
#include <memory>

#include "Heltor/Services/Processes/ProcessMonitor.h"
#include "Heltor/State/HubServices.h"

namespace heltor {

// The process scan for the hub: its ProcessMonitor, called as it is (the hub's snapshot and
// options are the monitor's own records).
class ProcessMonitorSource final : public hub::ProcessScanner {
public:
    explicit ProcessMonitorSource(std::shared_ptr<ProcessMonitor> monitor) : monitor_(std::move(monitor)) {}

    hub::FullSnapshot scan(const hub::ProcessScanOptions& options) override { return monitor_->scan(options); }

private:
    std::shared_ptr<ProcessMonitor> monitor_;
};

}  // namespace heltor
