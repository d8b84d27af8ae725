#pragma once
#include "Heltor/Views/Settings/SettingsForm.h"
#include "Heltor/Views/Presenters/SettingsPresenters.h"

namespace heltor {

class GlassPreviewTint;
class LiquidGlassBackground;
class OrderList;
class Settings;

// The glass style and tint as the quick panel's cards combine them: the chosen glass under a
// black (dark appearance) or white (light) tint at the chosen opacity.
class GlassPreview final : public QWidget {
    Q_OBJECT
public:
    explicit GlassPreview(QWidget* parent = nullptr);
    void setStyle(GlassVariant variant, double opacity, const QString& styleText);
    double tintOpacity() const;

    static constexpr double cornerRadius = 14;

private:
    LiquidGlassBackground* glass_;
    GlassPreviewTint* tint_;
    TextLabel* style_;
};

// How the quick panel looks and what it shows: glass, tint, text size and contrast, and its
// sections in order.
class PanelPane final : public FormPage {
    Q_OBJECT
public:
    explicit PanelPane(Settings& settings, QWidget* parent = nullptr);

    PanelView view() const;
    OrderList& sections() const { return *sections_; }
    SegmentedPicker* glassStyle() const { return glassStyle_; }
    FormSlider* opacitySlider() const { return opacity_; }
    FormSlider* textScaleSlider() const { return textScale_; }
    FormSlider* contrastSlider() const { return contrast_; }
    GlassPreview* preview() const { return preview_; }

    void moveSection(int index, int direction);
    // Glass style A, opacity 0.2, contrast 0.8; the text size stays.
    void resetGlass();
    // Every section in declaration order, all on but Disk, WiFi and Network.
    void resetSections();

private:
    void refresh();

    Settings& settings_;
    SegmentedPicker* glassStyle_;
    FormSlider* opacity_;
    TextLabel* opacityText_;
    GlassPreview* preview_;
    FormSlider* textScale_;
    TextLabel* textScaleText_;
    FormSlider* contrast_;
    TextLabel* contrastText_;
    OrderList* sections_;
};

}  // namespace heltor
