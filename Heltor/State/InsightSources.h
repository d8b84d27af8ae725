#pragma once
#include <memory>

#include "Heltor/Platform/DesktopNotifications.h"
#include "Heltor/Services/Insights/InsightEngine.h"
#include "Heltor/Services/Processes/AppTrendStore.h"
#include "Heltor/State/HubServices.h"

namespace heltor {

// The per-app trends for the hub: an AppTrendStore of its own, on the main thread.
class AppTrendSource final : public hub::AppTrends {
public:
    std::shared_ptr<const AppTrendSnapshot> record(const std::vector<AppGroup>& groups, Date at) override {
        store_.record(groups, at);
        return store_.snapshot();
    }

private:
    AppTrendStore store_;
};

// The insight engine for the hub, on the main thread.
class InsightEngineSource final : public hub::InsightEvaluator {
public:
    InsightEngineSource() : engine_(std::make_unique<InsightEngine>()) {}
    explicit InsightEngineSource(InsightEngine::Options options)
        : engine_(std::make_unique<InsightEngine>(std::move(options))) {}

    std::vector<hub::Insight> insights() const override { return engine_->insights(); }
    void setNotificationsEnabled(bool on) override { engine_->setNotificationsEnabled(on); }
    void evaluateSystem(const SystemMetrics& metrics, const hub::InsightThresholds& thresholds,
                        const std::vector<AppGroup>& apps, Date at) override {
        engine_->evaluateSystem(metrics, thresholds, apps, at);
    }
    void evaluateApps(const std::vector<AppGroup>& apps, const AppTrendSnapshot& trends,
                      const hub::InsightThresholds& thresholds, Date at) override {
        engine_->evaluateApps(apps, trends, thresholds, at);
    }
    void clear(std::function<void(hub::StoredFileErase outcome)> done) override {
        engine_->clear(std::move(done));
    }
    void followDataFolder(std::function<void()> loaded) override { engine_->followDataFolder(std::move(loaded)); }

    InsightEngine& engine() { return *engine_; }

private:
    std::unique_ptr<InsightEngine> engine_;
};

// Whether notifications may be posted: freedesktop notifications know no permission, so a
// notification service on the session bus counts as granted and none as denied. Asking shows
// nothing. Blocks on the bus: the hub calls it from its permission worker.
class DesktopNotificationPermission final : public hub::NotificationPermission {
public:
    explicit DesktopNotificationPermission(std::optional<std::string> busAddress = std::nullopt)
        : busAddress_(std::move(busAddress)) {}

    hub::NotificationAuthorization status() override {
        return DesktopNotifications::serviceAvailable(busAddress_) ? hub::NotificationAuthorization::authorized
                                                                   : hub::NotificationAuthorization::denied;
    }
    bool requestAuthorization() override { return DesktopNotifications::serviceAvailable(busAddress_); }

private:
    std::optional<std::string> busAddress_;
};

}  // namespace heltor
