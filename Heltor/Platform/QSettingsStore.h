#pragma once
#include <memory>
#include <mutex>

#include "Heltor/Platform/SettingsStore.h"

class QSettings;

namespace heltor {

// The application's settings on disk (~/.config/Vexlor/Vexlor.ini), through QSettings.
class QSettingsStore final : public SettingsStore {
public:
    QSettingsStore();
    // A store in an explicit file; for tests.
    explicit QSettingsStore(const std::string& iniPath);
    ~QSettingsStore() override;

    std::optional<std::string> value(const std::string& key) const override;
    void setValue(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;

private:
    mutable std::mutex mutex_;  // one QSettings object is not safe across threads
    std::unique_ptr<QSettings> settings_;
};

}  // namespace heltor
