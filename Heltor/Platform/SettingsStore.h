#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// Typed reading and writing of one store, in the style of user defaults. Reading is strict: a
// value that is not exactly of the asked form reads as absent, like a missing key, so a hand-edited
// file can never smuggle in "yes", "nan" or "inf". Stored forms: Booleans "true"/"false" (also read:
// "1"/"0"), numbers in their shortest exact decimal text, text as is, lists of text as a JSON array,
// data as its bytes.
class TypedSettings {
public:
    explicit TypedSettings(SettingsStore& store) : store_(store) {}

    bool contains(const std::string& key) const { return store_.value(key).has_value(); }
    std::optional<bool> boolean(const std::string& key) const;
    // A finite decimal number; infinity and NaN read as absent.
    std::optional<double> number(const std::string& key) const;
    // A whole number, or a finite decimal number cut toward zero (saturating).
    std::optional<int64_t> integer(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const { return store_.value(key); }
    // A JSON array whose elements are all text.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<std::string> data(const std::string& key) const { return store_.value(key); }

    void setBoolean(const std::string& key, bool value);
    void setNumber(const std::string& key, double value);
    void setInteger(const std::string& key, int64_t value);
    void setString(const std::string& key, const std::string& value) { store_.setValue(key, value); }
    void setStringArray(const std::string& key, const std::vector<std::string>& value);
    void setData(const std::string& key, const std::string& value) { store_.setValue(key, value); }

private:
    SettingsStore& store_;
};

}  // namespace heltor
