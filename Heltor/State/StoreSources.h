/*
 * Lets the hub use the application's history and baseline stores through its own interfaces. Each
 * adapter forwards a call unchanged and returns the store's answer, keeping no state but a shared
 * pointer, so any rule about timing or failure is the store's own.
 */
#pragma once
#include <memory>

#include "Heltor/Services/Stores/HistoricalMetricHistoryStore.h"
#include "Heltor/Services/Stores/OlvaneBaselineStore.h"
#include "Heltor/State/HubServices.h"

namespace heltor {

// The minute history for the hub: the application's store, called as it is.
static_assert(HistoricalMetricHistoryStore::sampleInterval == hub::MinuteHistoryStore::sampleSpacing,
              "the hub hands the store only readings it may take");
class HistoryStoreSource final : public hub::MinuteHistoryStore {
public:
    // Shares ownership, so the store lives at least as long as this adapter. The pointer must not
    // be null: each call goes straight through it.
    explicit HistoryStoreSource(std::shared_ptr<HistoricalMetricHistoryStore> store) : store_(std::move(store)) {}

    std::optional<HistoricalMetricSample> record(const SystemMetrics& metrics, const std::vector<AppGroup>& topApps,
                                                 Date at) override {
        return store_->record(metrics, topApps, at);
    }
    std::vector<HistoricalMetricSample> load() override { return store_->load(); }
    StoredFileErase clear() override { return store_->clear(); }

private:
    std::shared_ptr<HistoricalMetricHistoryStore> store_;
};

// The learned baseline for the hub: the application's store, called as it is.
class BaselineStoreSource final : public hub::BaselineStore {
public:
    // Like the history adapter, this needs a non-null store and keeps it alive.
    explicit BaselineStoreSource(std::shared_ptr<OlvaneBaselineStore> store) : store_(std::move(store)) {}

    OlvaneBaselineState observe(const SystemMetrics& metrics, Date at) override { return store_->observe(metrics, at); }
    OlvaneBaselineReset reset() override { return store_->reset(); }
    void flush() override { store_->flush(); }

private:
    std::shared_ptr<OlvaneBaselineStore> store_;
};

}  // namespace heltor
