/*
 * Connects the hub's reading interface to a SystemMonitor by forwarding each call with its
 * arguments unchanged.
 */
#pragma once
#include <memory>

#include "Heltor/Services/Collectors/SystemMonitor.h"
#include "Heltor/State/HubServices.h"

namespace heltor {

// The machine's readings for the hub: its SystemMonitor, called as it is.
class SystemMonitorSource final : public hub::ReadingSource {
public:
    // The monitor must not be null, as each call dereferences it. Ownership is shared, so
    // destroying this adapter does not by itself stop polling; that takes a call to stopPolling().
    explicit SystemMonitorSource(std::shared_ptr<SystemMonitor> monitor) : monitor_(std::move(monitor)) {}

    void setBatterySaving(bool on) override { monitor_->setBatterySaving(on); }
    void setIncludePublicIP(bool on) override { monitor_->setIncludePublicIP(on); }
    void startPolling(double interval, std::function<void(SystemMetrics)> onUpdate,
                      std::function<void()> beforeDelivery) override {
        monitor_->startPolling(interval, std::move(onUpdate), std::move(beforeDelivery));
    }
    void stopPolling() override { monitor_->stopPolling(); }

private:
    std::shared_ptr<SystemMonitor> monitor_;
};

}  // namespace heltor
