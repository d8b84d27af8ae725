#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace heltor {

// The user's settings (user defaults): one value per key, stored as text (JSON values are
// stored as their encoded text). The application uses a QSettings-backed store, tests the
// in-memory one.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::string> value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, const std::string& value) = 0;
    virtual void remove(const std::string& key) = 0;
};

class InMemorySettingsStore final : public SettingsStore {
public:
    std::optional<std::string> value(const std::string& key) const override;
    void setValue(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

}  // namespace heltor
