#pragma once
#include <QWidget>

#include <optional>
#include <string_view>

#include "Heltor/Views/Presenters/AppIconCache.h"

namespace heltor {

// The icon of one app group as a size × size square: its icon stretched to fill the square;
// the "apple.logo" symbol for the system group; "terminal" otherwise (no group, or no icon).
class AppIconView : public QWidget {
    Q_OBJECT
public:
    AppIconView(std::optional<AppIconQuery> app, double size, QWidget* parent = nullptr);
    void setApp(std::optional<AppIconQuery> app);

    enum class Content { icon, systemSymbol, terminalSymbol };
    Content content() const;
    // The symbol drawn in place of an icon, and its inset on every edge.
    std::string_view symbol() const;
    double symbolInset() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<AppIconQuery> app_;
    double size_;
};

}  // namespace heltor
