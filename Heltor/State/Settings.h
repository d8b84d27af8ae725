#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>

#include "Heltor/Platform/SettingsStore.h"
#include "Heltor/State/SettingsModel.h"

namespace heltor {

// Every on/off and numeric setting, the two orders, the glass variant and the appearance, on the
// main thread, read and written through their descriptions (SettingsModel.h). A setter saves on
// every write and runs the write's effect (Effects) on every write too; the change signals fire
// only on a real change.
class Settings final : public QObject {
    Q_OBJECT

public:
    // What a write sets going beyond the stored value, installed by whoever owns the settings;
    // each runs after the value is saved.
    struct Effects {
        std::function<void(FlagSetting, bool)> flagWritten;
        std::function<void(NumberSetting)> numberWritten;
        std::function<void(AppAppearance)> appearanceWritten;
    };

    // None: an in-memory store.
    explicit Settings(std::shared_ptr<SettingsStore> store, QObject* parent = nullptr);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    void setEffects(Effects effects) { effects_ = std::move(effects); }
    // Writes the very first launch's values once, reads every setting back and writes each
    // through its setter (so each effect runs once). Returns what was read.
    StoredSettings load();

    // A number outside its range is brought into it, one that is no number takes the setting's fallback.
    bool flag(FlagSetting f) const { return flags_[static_cast<std::size_t>(f)]; }
    void setFlag(FlagSetting f, bool v);
    double number(NumberSetting n) const { return numbers_[static_cast<std::size_t>(n)]; }
    void setNumber(NumberSetting n, double v);

    bool isMenuBarItemEnabled(MenuBarItem item) const { return flag(flagOf(item)); }
    void setMenuBarItemEnabled(MenuBarItem item, bool v) { setFlag(flagOf(item), v); }
    const std::vector<MenuBarItem>& menuBarOrder() const { return menuBarOrder_; }
    void setMenuBarOrder(const std::vector<MenuBarItem>& order);

    // Whether the section is switched on; the hub's isSectionVisible also asks whether it has
    // anything to show.
    bool isSectionOn(PopoverSection section) const { return flag(flagOf(section)); }
    void setSectionOn(PopoverSection section, bool v) { setFlag(flagOf(section), v); }
    const std::vector<PopoverSection>& sectionOrder() const { return sectionOrder_; }
    void setSectionOrder(const std::vector<PopoverSection>& order);

    // The settings the screens read by name.
    double glassOpacity() const { return number(NumberSetting::glassOpacity); }
    void setGlassOpacity(double v) { setNumber(NumberSetting::glassOpacity, v); }
    GlassVariant glassVariant() const { return glassVariant_; }
    void setGlassVariant(GlassVariant v);
    double textScale() const { return number(NumberSetting::textScale); }
    void setTextScale(double v) { setNumber(NumberSetting::textScale, v); }
    double textColorBrightness() const { return number(NumberSetting::textColorBrightness); }
    void setTextColorBrightness(double v) { setNumber(NumberSetting::textColorBrightness, v); }
    double updateInterval() const { return number(NumberSetting::updateInterval); }
    void setUpdateInterval(double seconds) { setNumber(NumberSetting::updateInterval, seconds); }
    double batterySavingInterval() const { return number(NumberSetting::batterySavingInterval); }
    void setBatterySavingInterval(double seconds) { setNumber(NumberSetting::batterySavingInterval, seconds); }
    bool enablePublicIPLookup() const { return flag(FlagSetting::enablePublicIPLookup); }
    void setEnablePublicIPLookup(bool v) { setFlag(FlagSetting::enablePublicIPLookup, v); }
    bool openWindowAtLaunch() const { return flag(FlagSetting::openWindowAtLaunch); }
    void setOpenWindowAtLaunch(bool v) { setFlag(FlagSetting::openWindowAtLaunch, v); }
    bool showInDock() const { return flag(FlagSetting::showInDock); }
    void setShowInDock(bool v) { setFlag(FlagSetting::showInDock, v); }
    AppAppearance appearance() const { return appearance_; }
    void setAppearance(AppAppearance v);

    // The store the settings live in, also for what is kept beside them (the insight thresholds,
    // the public-IP lookup's address).
    SettingsStore& store() const { return *store_; }

signals:
    void menuBarSettingsChanged();    // the twelve status-item flags, menuBarOrder
    void sectionSettingsChanged();    // the nine section flags, sectionOrder
    void styleSettingsChanged();      // glassOpacity, glassVariant, textScale, textColorBrightness
    void monitoringSettingsChanged(); // updateInterval, batterySavingInterval, enablePublicIPLookup
    void appSettingsChanged();        // openWindowAtLaunch, showInDock, appearance
    void intervalsChanged();          // updateInterval, batterySavingInterval; after monitoringSettingsChanged

private:
    using Signal = void (Settings::*)();
    static Signal changedSignal(SettingsGroup group);

    std::shared_ptr<SettingsStore> store_;
    TypedSettings typed_;
    Effects effects_;

    std::array<bool, kFlagSettingCount> flags_{};
    std::array<double, kNumberSettingCount> numbers_{};
    std::vector<MenuBarItem> menuBarOrder_;
    std::vector<PopoverSection> sectionOrder_;
    GlassVariant glassVariant_ = GlassVariant::defaultVariant();
    AppAppearance appearance_ = AppAppearance::system;
};

}  // namespace heltor
