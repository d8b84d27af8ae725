/*
 * Makes the Settings window's placeholder: a widget that fills itself with the window colour and
 * holds an empty-state view with a symbol and a title.
 */
#include "Heltor/Views/Settings/SettingsContent.h"

#include <QPainter>
#include <QVBoxLayout>

#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

namespace {

// What Settings shows until its panes are built.
class SettingsStandIn final : public QWidget {
public:
    SettingsStandIn() {
        setObjectName(QStringLiteral("SettingsStandIn"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new EmptyState("gearshape", QStringLiteral("Settings"), QString(), this));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::window(this));
    }
};

}  // namespace

// The context is not used. The widget has no parent, so the caller must take it over.
QWidget* makeSettingsContent(const ScreenContext&) { return new SettingsStandIn; }

}  // namespace heltor
