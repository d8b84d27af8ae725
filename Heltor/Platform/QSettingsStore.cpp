#include "Heltor/Platform/QSettingsStore.h"

#include <QSettings>

namespace heltor {

QSettingsStore::QSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Vexlor", "Vexlor")) {}

QSettingsStore::QSettingsStore(const std::string& iniPath)
    : settings_(std::make_unique<QSettings>(QString::fromStdString(iniPath), QSettings::IniFormat)) {}

QSettingsStore::~QSettingsStore() = default;

std::optional<std::string> QSettingsStore::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const QVariant v = settings_->value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    return v.toString().toStdString();
}

void QSettingsStore::setValue(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    const QString name = QString::fromStdString(key);
    const QString text = QString::fromStdString(value);
    // The launch writes every setting back as it reads it; rewriting the file for a value it
    // already holds would cost one atomic rewrite per key.
    const QVariant stored = settings_->value(name);
    if (stored.isValid() && stored.toString() == text) return;
    settings_->setValue(name, text);
    settings_->sync();
}

void QSettingsStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    const QString name = QString::fromStdString(key);
    if (!settings_->contains(name)) return;
    settings_->remove(name);
    settings_->sync();
}

}  // namespace heltor
