/*
 * Builds a side panel of label and value rows with an optional note beneath them. The panel passes
 * its rows to a pool, which calls back to make a row view or to refill one in place. The value
 * style is fixed when the panel is constructed and decides which kind of value widget its rows
 * create. Each row keeps a copy of its data, which later refills and label lookups compare
 * against.
 */
#include "Heltor/Views/Dashboard/InfoPanel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/SelectableText.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

namespace {
constexpr double kRowFontSize = 11.5;
constexpr double kNoteFontSize = 9.5;
constexpr int kSpacing = 8;
}  // namespace

// ---- InfoRowView --------------------------------------------------------------------------------

InfoRowView::InfoRowView(const InfoRow& row, InfoValueStyle style, QWidget* parent)
    : QWidget(parent), label_(new TextLabel) {
    installDesignAccessibility();
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kSpacing);
    label_->setFont(systemFont(kRowFontSize));
    label_->setInk(Hierarchy::secondary);
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(label_);
    // Just one of the two value widgets is created and the other pointer stays null, which setRow
    // relies on to tell them apart.
    if (style == InfoValueStyle::selectable) {
        selectable_ = new SelectableText;
        selectable_->setFont(systemFont(kRowFontSize));
        selectable_->setAlignment(Qt::AlignRight);
        // The value takes the width the label leaves and is shortened in the middle within it.
        selectable_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        line->addWidget(selectable_, 1);
    } else {
        figure_ = new TextLabel;
        figure_->setFont(withMonospacedDigits(systemFont(kRowFontSize)));
        figure_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        figure_->setElideMode(Qt::ElideMiddle);
        // Ignoring the width hint keeps a long value from widening the panel; it is elided
        // instead.
        figure_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        line->addWidget(figure_, 1);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Comes last because it writes into the label and value widgets made above.
    setRow(row);
}

void InfoRowView::setRow(const InfoRow& row) {
    row_ = row;
    label_->setText(row.label);
    if (selectable_) selectable_->setText(row.value);
    if (figure_) figure_->setText(row.value);
    updateAccessibleName(this, spokenFigure(row.label, PlainText::shown(row.value)));
}

// ---- InfoPanel ----------------------------------------------------------------------------------

InfoPanel::InfoPanel(const QString& title, std::string_view symbol, const QColor& tint, InfoValueStyle style,
                     QWidget* parent)
    : QWidget(parent), style_(style), rowsColumn_(new QVBoxLayout), note_(new TextLabel) {
    setAccessibleName(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(kSpacing);
    column->addWidget(new PanelTitle(title, symbol, tint));
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(kSpacing);
    // Nesting this layout in the panel's own gives the panel ownership of it, and makes row views
    // added later children of the panel.
    column->addLayout(rowsColumn_);
    note_->setFont(systemFont(kNoteFontSize));
    note_->setInk(Hierarchy::tertiary);
    note_->setMaximumLines(0);
    note_->hide();
    column->addWidget(note_);
    column->addStretch(1);
}

void InfoPanel::setRows(const std::vector<InfoRow>& rows) {
    rows_.show(
        rows.size(),
        [this, &rows](std::size_t i) {
            auto* view = new InfoRowView(rows[i], style_);
            rowsColumn_->addWidget(view);
            return view;
        },
        [&rows](InfoRowView& view, std::size_t i) {
            // An unchanged row is skipped, so its texts and accessible name are not set again.
            if (view.row() != rows[i]) view.setRow(rows[i]);
        });
}

// Without a note the label is hidden but keeps its old text.
void InfoPanel::setNote(const std::optional<QString>& note) {
    if (note) note_->setText(*note);
    // isHidden() reports the label's own flag, so this works before the panel is on screen, where
    // isVisible() would be false regardless. A hidden label given a note compares true with true
    // and is shown; given none, it is left alone.
    if (note_->isHidden() == note.has_value()) note_->setVisible(note.has_value());
}

// Matches the exact label; with duplicates the first row wins.
InfoRowView* InfoPanel::row(const QString& label) const {
    for (InfoRowView* view : rows_.rows()) {
        if (view->row().label == label) return view;
    }
    return nullptr;
}

void InfoPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

}  // namespace heltor
