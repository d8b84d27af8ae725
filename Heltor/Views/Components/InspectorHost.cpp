#include "Heltor/Views/Components/InspectorHost.h"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Heltor/State/Selection.h"
#include "Heltor/Views/Components/AppInspector.h"
#include "Heltor/Views/Design/FocusOrder.h"
#include "Heltor/Views/Design/Motion.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

// Critically damped: the panel arrives without overshoot.
constexpr Spring kPanelSpring{0.22, 1.0};
constexpr int kShadowReach = 26;

// The panel's shadow on the content beside it: black at 0.18, blurred 18 points, cast 4 points
// toward the leading side.
class PanelShadow final : public QWidget {
public:
    explicit PanelShadow(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("InspectorShadow"));
    }
    void setStrength(double s) {
        if (s == strength_) return;
        strength_ = s;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The shadow's edge lies 4 points left of the panel; a blur of 18 spreads it with a
        // standard deviation of about 9.
        const double edge = width() - 4.0;
        QLinearGradient g(0, 0, width(), 0);
        for (int i = 0; i <= 12; ++i) {
            const double x = width() * i / 12.0;
            const double coverage = 0.5 * std::erfc((edge - x) / (9.0 * std::sqrt(2.0)));
            g.setColorAt(i / 12.0, QColor(0, 0, 0, std::clamp(roundOrZero<int>(255 * 0.18 * coverage * strength_), 0, 255)));
        }
        p.fillRect(rect(), g);
    }

private:
    double strength_ = 1;
};

}  // namespace

InspectorHost::InspectorHost(const ScreenContext& context, QWidget* content, QWidget* parent)
    : QWidget(parent), context_(context), content_(content), shadow_(new PanelShadow(this)),
      spring_(new SpringAnimation(kPanelSpring, this)) {
    setObjectName(QStringLiteral("InspectorHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    shadow_->hide();
    connect(spring_, &SpringAnimation::position, this, [this](double x) {
        shown_ = slideFrom_ + (slideTo_ - slideFrom_) * x;
        place();
    });
    connect(spring_, &QAbstractAnimation::finished, this, [this] {
        if (panel_) panel_->setGraphicsEffect(nullptr);
        if (closing_) {
            dismiss();
            closing_ = false;
        }
    });
    connect(&context_.selection, &Selection::inspectedAppIDChanged, this, &InspectorHost::follow);
    follow();
}

AppInspector* InspectorHost::inspector() const { return closing_ ? nullptr : panel_.data(); }

bool InspectorHost::isSliding() const { return spring_->state() == QAbstractAnimation::Running; }

void InspectorHost::follow() {
    const std::optional<std::string>& id = context_.selection.inspectedAppID();
    // A host not on screen yet (a screen being made) shows its end state at once.
    const bool animate = !Motion::reduced() && isVisible();
    if (id) {
        if (panel_ && !closing_) {
            panel_->setAppID(*id);
            takeFocus();
            return;
        }
        spring_->stop();
        dismiss();  // one still sliding out goes at once
        closing_ = false;
        panel_ = new AppInspector(context_, *id, this);
        shadow_->show();
        shadow_->raise();
        panel_->show();
        panel_->raise();
        if (animate) {
            slide(0, 1);
        } else {
            shown_ = 1;
            place();
        }
        takeFocus();
    } else if (panel_ && !closing_) {
        giveFocusBack();
        if (animate) {
            closing_ = true;
            slide(shown_, 0);
        } else {
            spring_->stop();
            dismiss();
            shown_ = 0;
        }
    }
}

void InspectorHost::takeFocus() {
    QWidget* focus = window()->focusWidget();
    const bool inPanel = focus && panel_ && panel_->isAncestorOf(focus);
    // The screen's control it came from; none from off the screen (a tab that opened the screen
    // with it).
    if (!inPanel) opener_ = focus && content_->isAncestorOf(focus) ? focus : nullptr;
    // Never from behind a dialog: the keyboard is there until the user closes it.
    if (inPanel || context_.selection.inspectionFollowsSelection() || !panel_ || !isVisible() ||
        keyboardInAnotherWindow(this)) {
        return;
    }
    for (QWidget* w : widgetsInDrawnOrder(panel_)) {
        if (isFocusStop(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void InspectorHost::giveFocusBack() {
    QWidget* focus = window()->focusWidget();
    if (!panel_ || !focus || !panel_->isAncestorOf(focus)) return;
    QWidget* back = opener_ && isFocusStop(opener_, panel_)
                        ? opener_.data()
                        : nearestNamedStop(opener_ ? opener_.data() : panel_.data(), this, panel_);
    opener_ = nullptr;
    if (back) back->setFocus(Qt::OtherFocusReason);
}

void InspectorHost::dismiss() {
    // Later, not now: the close may come from inside the panel (its button, its Escape).
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    shadow_->hide();
}

void InspectorHost::slide(double from, double to) {
    spring_->stop();
    slideFrom_ = from;
    slideTo_ = to;
    shown_ = from;
    if (panel_) {
        auto* fade = new QGraphicsOpacityEffect(panel_);
        panel_->setGraphicsEffect(fade);
    }
    place();
    spring_->start();
}

void InspectorHost::place() {
    if (!panel_) return;
    const double fraction = std::clamp(shown_, 0.0, 1.0);
    const int x = width() - roundOrZero<int>(AppInspector::kWidth * fraction);
    panel_->setGeometry(x, 0, AppInspector::kWidth, height());
    shadow_->setGeometry(x - kShadowReach, 0, kShadowReach, height());
    static_cast<PanelShadow*>(shadow_)->setStrength(fraction);
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(panel_->graphicsEffect())) fade->setOpacity(fraction);
}

void InspectorHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

}  // namespace heltor
