/*
 * Turns the application state into one row of small texts and a clickable insight. Each watched
 * signal leads to refresh, which has the presenter build a complete content value from the current
 * state, compares it with the one on show and rewrites the widgets only if they differ. The
 * insight button paints its own symbol and title, and a click on it selects the Diagnosis tab in
 * the shared state.
 */
#include "Heltor/Views/Dashboard/StatusFooter.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/AppState.h"
#include "Heltor/Views/Components/InsightRow.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Numeric.h"

namespace heltor {

namespace {

// Shared by the labels and the button. The button's size hints and its painting also derive the
// symbol's size from it, so they must keep using the same value.
constexpr double kFontSize = 10.5;

TextLabel* footerLabel(QWidget* parent) {
    auto* l = new TextLabel(QString(), parent);
    l->setFont(systemFont(kFontSize));
    l->setInk(Hierarchy::secondary);
    return l;
}

}  // namespace

// ---- FooterInsightButton ------------------------------------------------------------------------

FooterInsightButton::FooterInsightButton(QWidget* parent) : DesignButton(parent) {
    setFont(systemFont(kFontSize));
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(QStringLiteral("Opens the Diagnosis tab."));
}

// Keeps two forms of the title: title_ is what gets measured, painted and read out, while the
// button's own text has mnemonics dealt with, because Qt takes an ampersand there as a shortcut
// mark.
void FooterInsightButton::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = PlainText::shown(title);
    setText(PlainText::withoutMnemonics(title));
    setAccessibleName(title_);
    PlainText::setToolTip(this, title);
    // The size hint depends on the title's width, so the layout has to ask again; update alone
    // would repaint at the old size.
    updateGeometry();
    update();
}

QSize FooterInsightButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double symbol = Symbols::boxForFontSize(kFontSize);
    // Symbol, a gap of 4, the text, and focus ring room on both sides. paintEvent subtracts the
    // same parts, so a change to one needs the same change in the other, or titles get cut short
    // at their preferred width.
    return {pixelsUp(symbol + 4 + metrics.horizontalAdvance(title_) + 2 * kFocusRingRoomApart),
            pixelsUp(std::max(symbol, metrics.height()) + 2 * kFocusRingRoomApart)};
}

QSize FooterInsightButton::minimumSizeHint() const {
    // Leaves 40 units for the text, so a long title can't force the window wide; paintEvent elides
    // what doesn't fit.
    return {pixelsUp(Symbols::boxForFontSize(kFontSize) + 40 + 2 * kFocusRingRoomApart), sizeHint().height()};
}

void FooterInsightButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pressed state shows only as a fainter ink, since the button draws no background.
    const QColor ink = withOpacity(Theme::caution(), isDown() ? 0.6 : 1.0);
    const double side = Symbols::boxForFontSize(kFontSize);
    const QRectF symbol(kFocusRingRoomApart, (height() - side) / 2, side, side);
    Symbols::paint(p, "exclamationmark.circle", symbol, ink);
    p.setFont(font());
    p.setPen(ink);
    // Clamped at zero because the widget can be made narrower than its symbol and margins.
    const QRectF textRect(kFocusRingRoomApart + side + 4, 0, std::max(0.0, width() - side - 4 - 2 * kFocusRingRoomApart), height());
    const QString shown = QFontMetricsF(font()).elidedText(title_, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (showsFocusRing(this)) paintFocusRingInside(p, QRectF(rect()), 5, this);
}

// ---- StatusFooter --------------------------------------------------------------------------------

StatusFooter::StatusFooter(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("StatusFooter"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(12);
    processes_ = footerLabel(this);
    processes_->setObjectName(QStringLiteral("FooterProcesses"));
    unmeasurable_ = footerLabel(this);
    unmeasurable_->setObjectName(QStringLiteral("FooterUnmeasurable"));
    history_ = footerLabel(this);
    history_->setObjectName(QStringLiteral("FooterHistory"));
    insight_ = new FooterInsightButton(this);
    insight_->setObjectName(QStringLiteral("FooterInsight"));
    cadence_ = footerLabel(this);
    cadence_->setObjectName(QStringLiteral("FooterCadence"));
    row->addWidget(processes_);
    row->addWidget(unmeasurable_);
    row->addWidget(history_);
    // The stretch takes the spare width, keeping the three labels before it at the left and the
    // insight and cadence at the right.
    row->addStretch(1);
    row->addWidget(insight_, 0);
    row->addWidget(cadence_);

    // Straight to Diagnosis, without the tab strip's spring.
    connect(insight_, &FooterInsightButton::clicked, this, [this] { state_.selection().setSelectedTab(HeltorTab::diagnosis); });
    // All of these signals share one slot that reads everything afresh, so their order doesn't
    // matter and several in a row cost little when the content stays the same.
    connect(&state_.processes(), &Processes::snapshotChanged, this, &StatusFooter::refresh);
    connect(&state_, &AppState::insightsChanged, this, &StatusFooter::refresh);
    connect(&state_, &AppState::effectiveIntervalChanged, this, &StatusFooter::refresh);
    connect(&state_, &AppState::keepsHistoryChanged, this, &StatusFooter::refresh);
    connect(&state_.settings(), &Settings::monitoringSettingsChanged, this, &StatusFooter::refresh);
    connect(&state_.powerMonitor(), &PowerStateMonitor::isOnBatteryChanged, this, &StatusFooter::refresh);
    // The signals report changes only, so the first content has to be fetched here.
    refresh();
}

// Must run after all five child widgets exist, since it writes to each of them without a check.
void StatusFooter::refresh() {
    StatusFooterContent next =
        presentStatusFooter(state_.processes().snapshot(), state_.activeInsights(), state_.powerMonitor().isOnBattery(),
                            state_.effectiveInterval(), state_.keepsHistory(), state_.historyObstacle());
    // Equal content normally means nothing to do. The empty text marks a footer not yet filled: on
    // the first call the new content could equal the default content_, and the labels would stay
    // blank without this test.
    if (next == content_ && !processes_->text().isEmpty()) return;
    content_ = std::move(next);
    processes_->setText(content_.processes);
    updateAccessibleName(processes_, content_.processes);
    // An absent value hides the label, and the row layout then gives it no space. The text, name
    // and help are still overwritten, so nothing stale remains when it is shown again.
    unmeasurable_->setVisible(content_.unmeasurable.has_value());
    unmeasurable_->setText(content_.unmeasurable.value_or(QString()));
    // Goes through the helper so that a name change is announced only while the label is in the
    // accessible tree.
    updateAccessibleName(unmeasurable_, content_.unmeasurable.value_or(QString()));
    updateAccessibleDescription(unmeasurable_, content_.unmeasurableHelp);
    PlainText::setToolTip(unmeasurable_, content_.unmeasurableHelp);
    history_->setVisible(content_.history.has_value());
    history_->setText(content_.history.value_or(QString()));
    updateAccessibleName(history_, content_.history.value_or(QString()));
    updateAccessibleDescription(history_, content_.historyHelp);
    PlainText::setToolTip(history_, content_.historyHelp);
    insight_->setVisible(content_.insight.has_value());
    insight_->setTitle(content_.insight.value_or(QString()));
    cadence_->setText(content_.cadence);
    updateAccessibleName(cadence_, content_.cadence);
}

}  // namespace heltor
