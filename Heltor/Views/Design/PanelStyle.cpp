/*
 * Stores a style as a dynamic property on a root widget and lets widgets below it find it by
 * walking up their parents. Setting a different style sends an event through the subtree; modifier
 * objects filtering their widget's events answer it by reading the style again and putting a new
 * font or text colour on the widget. The same happens when the widget is polished or gets another
 * parent.
 */
#include "Heltor/Views/Design/PanelStyle.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>

Q_DECLARE_METATYPE(heltor::PanelStyle)

namespace heltor {

namespace {

constexpr const char* kStyleProperty = "heltorPanelStyle";

// A modifier lives as a child object of the widget it styles and re-applies itself on the events
// that may change what it reads.
class StyleModifier : public QObject {
public:
    // The target is also the parent, so the modifier goes when its widget does.
    explicit StyleModifier(QWidget* target) : QObject(target), target_(target) { target->installEventFilter(this); }
    virtual void apply(QWidget* target) = 0;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_ &&
            (event->type() == PanelStyle::changeEventType() || event->type() == QEvent::ParentChange ||
             event->type() == QEvent::Polish)) {
            apply(target_);
        }
        // The event is never consumed, so the widget and other modifiers on it still get it.
        return false;
    }

private:
    QWidget* target_;
};

class ScaledFontModifier : public StyleModifier {
public:
    ScaledFontModifier(QWidget* target, double baseSize, FontWeight weight, FontDesign design, bool digits)
        : StyleModifier(target), baseSize_(baseSize), weight_(weight), design_(design), digits_(digits) {}
    void apply(QWidget* target) override {
        QFont font = systemFont(PanelStyle::of(target).scaledSize(baseSize_), weight_, design_);
        if (digits_) font = withMonospacedDigits(font);
        if (target->font() != font) target->setFont(font);
    }

private:
    double baseSize_;
    FontWeight weight_;
    FontDesign design_;
    bool digits_;
};

class AdaptiveSecondaryModifier : public StyleModifier {
public:
    using StyleModifier::StyleModifier;
    void apply(QWidget* target) override {
        const QColor color = PanelStyle::of(target).adaptiveSecondaryColor();
        // An equal colour is not enough to skip the work: the palette must also have the brush
        // marked as set.
        if (target->palette().color(QPalette::WindowText) == color &&
            target->palette().isBrushSet(QPalette::Active, QPalette::WindowText)) {
            return;
        }
        QPalette palette = target->palette();
        palette.setColor(QPalette::WindowText, color);
        target->setPalette(palette);
    }
};

template <class Modifier, class... Args>
void attach(QWidget* widget, const QString& name, Args... args) {
    // A second call replaces the first, like a later modifier overriding an earlier one.
    for (auto* old : widget->findChildren<QObject*>(name, Qt::FindDirectChildrenOnly)) delete old;
    auto* modifier = new Modifier(widget, args...);
    modifier->setObjectName(name);
    // Applied at once, as no event need follow to bring in the style already in force.
    modifier->apply(widget);
}

}  // namespace

QEvent::Type PanelStyle::changeEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

PanelStyle PanelStyle::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kStyleProperty);
        if (v.canConvert<PanelStyle>()) return v.value<PanelStyle>();
    }
    return {};
}

void PanelStyle::set(QWidget* root, const PanelStyle& style) {
    const QVariant old = root->property(kStyleProperty);
    if (old.canConvert<PanelStyle>() && old.value<PanelStyle>() == style) return;
    // Stored before the events go out, because the modifiers read it back through of() while
    // handling them.
    root->setProperty(kStyleProperty, QVariant::fromValue(style));
    QEvent event(changeEventType());
    // Children made during delivery see the new style when they are polished.
    QList<QPointer<QWidget>> widgets{root};
    // Guarded pointers, since a handler may delete widgets still waiting in the list.
    for (QWidget* child : root->findChildren<QWidget*>()) widgets.append(child);
    for (const auto& w : widgets) {
        if (w) {
            QCoreApplication::sendEvent(w, &event);
            w->update();
        }
    }
}

QColor PanelStyle::adaptiveSecondaryColor() const {
    // A brightness of 0.8 gives level 0.2 for dark text and 0.8 for light; the clamp keeps
    // settings outside 0 to 1 valid for fromRgbF.
    const double level = std::clamp(textColorIsDark ? 1.0 - textColorBrightness : textColorBrightness, 0.0, 1.0);
    return QColor::fromRgbF(level, level, level, 0.93);
}

void scaledFont(QWidget* widget, double baseSize, FontWeight weight, FontDesign design, bool monospacedDigits) {
    attach<ScaledFontModifier>(widget, QStringLiteral("heltorScaledFont"), baseSize, weight, design, monospacedDigits);
}

void adaptiveSecondary(QWidget* widget) { attach<AdaptiveSecondaryModifier>(widget, QStringLiteral("heltorAdaptiveSecondary")); }

}  // namespace heltor
