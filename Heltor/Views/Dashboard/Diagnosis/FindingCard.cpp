/*
 * Shows one finding as a card: severity, title and button in a header, then the subtitle and a
 * grid of label and value rows. The constructor builds the widgets with empty texts, and setView
 * fills them and hands the rows to setRows, which reuses the lines already made. A click is passed
 * on as the opened signal, and the listener reads the finding from the card's current view.
 */
#include "Heltor/Views/Dashboard/Diagnosis/FindingCard.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisWidgets.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

FindingCard::FindingCard(QWidget* parent) : Panel(nullptr, 16, parent) {
    setObjectName(QStringLiteral("FindingCard"));
    installDesignAccessibility();
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QFont severityFont = systemFont(9.5, FontWeight::bold);
    severityFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    severity_ = makeTextLabel(QString(), severityFont, Hierarchy::primary, content);
    title_ = makeTextLabel(QString(), systemFont(13.5, FontWeight::semibold), Hierarchy::primary, content);
    title_->setMaximumLines(0);
    // The two texts share their first baseline: the smaller one is lowered by the difference
    // of their ascents.
    const double drop = QFontMetricsF(title_->font()).ascent() - QFontMetricsF(severity_->font()).ascent();
    auto* severityBox = new QVBoxLayout;
    // A layout margin is a whole number, so the difference is rounded: ascents of 13 and 9.4 give
    // 3.6, so the smaller text moves down by 4. A negative difference counts as 0.
    severityBox->setContentsMargins(0, static_cast<int>(std::lround(std::max(0.0, drop))), 0, 0);
    severityBox->addWidget(severity_);
    header->addLayout(severityBox);
    // Everything in the header is aligned to the top, which the baseline sum relies on; a title of
    // several lines would otherwise move the severity away from its first line.
    header->setAlignment(severityBox, Qt::AlignTop);
    header->addWidget(title_, 1, Qt::AlignTop);
    button_ = smallButton(QString(), content);
    button_->setObjectName(QStringLiteral("FindingButton"));
    header->addWidget(button_, 0, Qt::AlignTop);
    stack->addLayout(header);

    subtitle_ = makeTextLabel(QString(), systemFont(11.5), Hierarchy::secondary, content);
    subtitle_->setMaximumLines(0);
    stack->addWidget(subtitle_);

    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(5);
    // Spare width goes to the values, so the labels keep a narrow column.
    grid_->setColumnStretch(1, 1);
    stack->addLayout(grid_);
    setContent(content);

    connect(button_, &QPushButton::clicked, this, &FindingCard::opened);
}

void FindingCard::setView(const FindingCardView& view) {
    // An unchanged view ends here, so repeated reports neither touch the widgets nor announce
    // anything.
    if (view == view_) return;
    // Worked out before view_ is overwritten, as it compares the old view with the new. An empty
    // old label means no severity has been shown yet, so the first one counts as a change even if
    // its value equals the default.
    const bool severityChanged = view.severity != view_.severity || view_.severityLabel.isEmpty();
    view_ = view;
    severity_->setText(view.severityLabel);
    severity_->setInk(view.tint);
    title_->setText(view.title);
    subtitle_->setText(view.subtitle);
    PlainText::setText(button_, view.button);
    updateAccessibleName(button_, view.button);
    updateAccessibleDescription(button_, view.title);
    setRows(view.rows);
    updateAccessibleName(this, view.title);
    updateAccessibleDescription(this, view.subtitle);
    // Comes last, when texts, names and descriptions are already the new ones. A change of title
    // or rows alone is not announced.
    if (severityChanged) announceValueChange(this);
}

void FindingCard::setRows(const std::vector<FindingRow>& rows) {
    rows_.show(
        rows.size(),
        [this](std::size_t index) {
            // A line's index is also its grid row and is fixed when the line is made. No key is
            // given to the pool, unlike for the cards themselves, so lines go by position and only
            // their texts change.
            const int r = static_cast<int>(index);
            auto* label = makeTextLabel(QString(), systemFont(10.5, FontWeight::medium), Hierarchy::tertiary, content());
            auto* value = makeTextLabel(QString(), systemFont(11.5), Hierarchy::primary, content());
            value->setMaximumLines(0);
            grid_->addWidget(label, r, 0, Qt::AlignLeft | Qt::AlignTop);
            grid_->addWidget(value, r, 1, Qt::AlignTop);
            return new Line{label, value};
        },
        [&](Line& line, std::size_t i) {
            line.label->setText(rows[i].label);
            line.value->setText(rows[i].value);
        });
}

// Label and value are separate widgets in the grid, so both have to be switched for the row to
// disappear.
void FindingCard::Line::setVisible(bool shown) {
    label->setVisible(shown);
    value->setVisible(shown);
}

}  // namespace heltor
