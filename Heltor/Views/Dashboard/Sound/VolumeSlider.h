#pragma once
#include <QColor>
#include <QSlider>

#include "Heltor/Views/Design/Accessibility.h"

namespace heltor {

// A horizontal slider for a volume 0…1 without steps a user would notice (a thousandth), drawn
// as a capsule track filled in the tint up to a round knob. For assistive technology it is a
// slider whose value reads as a percentage ("50%") and can be set as one.
class VolumeSlider final : public QSlider, public PercentSlider {
    Q_OBJECT
public:
    static constexpr int kRange = 1000;

    explicit VolumeSlider(const QColor& tint, QWidget* parent = nullptr);
    double fraction() const { return static_cast<double>(value()) / kRange; }
    // Moves the knob; emits valueChanged like any change (block signals for a change that does
    // not come from the user).
    void setFraction(double fraction);
    static int position(double fraction);
    // "50 percent": the position as a whole percentage, cut toward zero, in words.
    QString percentText() const;
    QString percentValueText() const override { return percentText(); }
    double positionsPerPercent() const override { return kRange / 100.0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    // A press on the track moves the knob there and holds it, so one gesture sets any volume.
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor tint_;
};

}  // namespace heltor
