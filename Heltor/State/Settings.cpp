/*
 * Holds the current settings in memory and keeps the typed store in step with them. Each setter,
 * during load and later, takes the same path: compare with the member, assign it, emit the group's
 * signal on a difference, then write the key. The flag and number setters take key and group from
 * the row that describe() returns.
 */
#include "Heltor/State/Settings.h"

namespace heltor {

namespace K = SettingsKeys;

// store_ has to be initialised before typed_, which is built on *store_; the declaration order in
// the class ensures it.
Settings::Settings(std::shared_ptr<SettingsStore> store, QObject* parent)
    : QObject(parent), store_(store ? std::move(store) : std::make_shared<InMemorySettingsStore>()), typed_(*store_) {}

// The members start at their defaults, so only values that differ from those raise signals here: a
// flag read as true signals, one read as false does not. Effects have to be installed before this
// runs if they are to see the loaded values. The notification switch has no member and exists only
// in the returned struct.
StoredSettings Settings::load() {
    writeFirstRunValues(typed_);
    StoredSettings s = readStoredSettings(typed_);
    for (std::size_t i = 0; i < kFlagSettingCount; ++i) setFlag(static_cast<FlagSetting>(i), s.flags[i]);
    setMenuBarOrder(s.menuBarOrder);
    setSectionOrder(s.sectionOrder);
    for (std::size_t i = 0; i < kNumberSettingCount; ++i) setNumber(static_cast<NumberSetting>(i), s.numbers[i]);
    setGlassVariant(s.glassVariant);
    setAppearance(s.appearance);
    return s;
}

Settings::Signal Settings::changedSignal(SettingsGroup group) {
    switch (group) {
        case SettingsGroup::menuBar: return &Settings::menuBarSettingsChanged;
        case SettingsGroup::sections: return &Settings::sectionSettingsChanged;
        case SettingsGroup::style: return &Settings::styleSettingsChanged;
        case SettingsGroup::monitoring: return &Settings::monitoringSettingsChanged;
        case SettingsGroup::app: return &Settings::appSettingsChanged;
    }
    return &Settings::appSettingsChanged;
}

void Settings::setFlag(FlagSetting f, bool v) {
    const FlagRow& row = describe(f);
    bool& member = flags_[static_cast<std::size_t>(f)];
    const bool differs = member != v;
    // Assigned before the signal, so that a slot calling flag() reads the new value.
    member = v;
    if (differs) emit(this->*changedSignal(row.group))();
    typed_.setBoolean(row.key, v);
    if (effects_.flagWritten) effects_.flagWritten(f, v);
}

void Settings::setNumber(NumberSetting n, double v) {
    const NumberRow& row = describe(n);
    // Normalised before comparing: with 0.1 already held, an update interval of 0.01 becomes 0.1
    // and raises no signal. This also keeps out NaN, which would compare as different on every
    // write.
    v = row.normalise(v);
    double& member = numbers_[static_cast<std::size_t>(n)];
    const bool differs = member != v;
    member = v;
    if (differs) {
        emit(this->*changedSignal(row.group))();
        if (n == NumberSetting::updateInterval || n == NumberSetting::batterySavingInterval) emit intervalsChanged();
    }
    typed_.setNumber(row.key, v);
    if (effects_.numberWritten) effects_.numberWritten(n);
}

void Settings::setMenuBarOrder(const std::vector<MenuBarItem>& order) {
    const bool differs = menuBarOrder_ != order;
    menuBarOrder_ = order;
    if (differs) emit menuBarSettingsChanged();
    typed_.setStringArray(K::menuBarOrder, rawValues(order));
}

void Settings::setSectionOrder(const std::vector<PopoverSection>& order) {
    const bool differs = sectionOrder_ != order;
    sectionOrder_ = order;
    if (differs) emit sectionSettingsChanged();
    typed_.setStringArray(K::sectionOrder, rawValues(order));
}

void Settings::setGlassVariant(GlassVariant v) {
    const bool differs = glassVariant_ != v;
    glassVariant_ = v;
    if (differs) emit styleSettingsChanged();
    typed_.setInteger(K::glassVariant, v.rawValue());
}

void Settings::setAppearance(AppAppearance v) {
    const bool differs = appearance_ != v;
    appearance_ = v;
    if (differs) emit appSettingsChanged();
    typed_.setString(K::appearance, std::string(v.rawValue()));
    if (effects_.appearanceWritten) effects_.appearanceWritten(v);
}

}  // namespace heltor
