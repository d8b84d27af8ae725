/*
 * Lays out one insight as a clickable line and opens its tab or app on a click. The constructor
 * builds the parts once, with empty labels; setInsight derives a model from the insight and the
 * current processes, and setModel writes it into those same parts. A click acts on the stored
 * model, so it opens what the row last showed. The processes and the selection are held by
 * reference and must outlive the row.
 */
#include "Heltor/Views/Components/InsightRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Heltor/State/Processes.h"
#include "Heltor/State/Selection.h"
#include "Heltor/Views/Components/AppIconView.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Typography.h"
#include "Shared/Formatters.h"
#include "Shared/TextSanitizer.h"

namespace heltor {

namespace {

TextLabel* label(double size, FontWeight weight, const Ink& ink, QWidget* parent) {
    return makeTextLabel(QString(), systemFont(size, weight), ink, parent);
}

}  // namespace

InsightRow::InsightRow(const Processes& processes, Selection& selection, QWidget* parent)
    : ClickableRow(parent), processes_(processes), selection_(selection) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    // The icon's box is 24 wide whichever of the two shows.
    auto* iconBox = new QWidget(this);
    iconBox->setFixedWidth(24);
    auto* iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    // Both icon views share one layout, where a hidden widget takes no room; setModel shows
    // exactly one, so it sits centred in the box.
    appIcon_ = new AppIconView(std::nullopt, 22, iconBox);
    symbol_ = new SymbolView("cpu", 15, Hierarchy::primary, iconBox);
    iconLayout->addWidget(appIcon_, 0, Qt::AlignCenter);
    iconLayout->addWidget(symbol_, 0, Qt::AlignCenter);
    row->addWidget(iconBox, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(5);
    title_ = label(13, FontWeight::semibold, Hierarchy::primary, this);
    repeats_ = label(11, FontWeight::medium, Hierarchy::secondary, this);
    titleLine->addWidget(title_, 0, Qt::AlignVCenter);
    titleLine->addWidget(repeats_, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    detail_ = label(11.5, FontWeight::regular, Hierarchy::secondary, this);
    column->addLayout(titleLine);
    column->addWidget(detail_);
    row->addLayout(column, 1);

    // The text column gives way (its lines are cut off), so the trailing parts keep their places
    // however long the title or detail is; the row's spacing keeps 10 points before them.
    status_ = new StatusPill(QStringLiteral("Ongoing"), Ink(Theme::caution()), this);
    // The text and colour given here are placeholders that setModel replaces.
    row->addWidget(status_, 0, Qt::AlignVCenter);
    time_ = label(11, FontWeight::regular, Hierarchy::tertiary, this);
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The fixed width also lines up the times, and the pills before them, from row to row.
    time_->setFixedWidth(74);
    row->addWidget(time_, 0, Qt::AlignVCenter);
    auto* chevron = new SymbolView("chevron.right", 10, Hierarchy::tertiary, this);
    // Parts must be added before the loop below, which reaches only children that exist by then,
    // nested ones in the icon box included.
    row->addWidget(chevron, 0, Qt::AlignVCenter);

    // The whole rectangle is the button: its parts never take the pointer.
    for (QWidget* part : findChildren<QWidget*>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(this, &QAbstractButton::clicked, this, &InsightRow::open);
}

void InsightRow::setInsight(const Insight& insight, Date now) {
    // The app is looked up at each call, so the same insight can give a different model after a
    // new scan.
    setModel(insightRowModel(insight, runningApp(processes_, insight.subjectID), now));
}

void InsightRow::setModel(const InsightRowModel& model) {
    // An equal model is skipped, except while the accessible name is empty: a first model equal to
    // the default one must still fill the parts.
    if (model == model_ && !accessibleName().isEmpty()) return;
    model_ = model;
    appIcon_->setVisible(model.app.has_value());
    symbol_->setVisible(!model.app.has_value());
    // Only the visible icon is updated. The hidden one keeps its old content until a model that
    // shows it arrives, which then differs from the stored one and gets past the check above.
    if (model.app) {
        appIcon_->setApp(model.app);
    } else {
        symbol_->setSymbol(model.symbol);
        symbol_->setInk(Ink(model.symbolTint));
    }
    title_->setText(model.title);
    repeats_->setVisible(model.repeats.has_value());
    // Cleared when there are no repeats, so no earlier count stays in the hidden label.
    repeats_->setText(model.repeats.value_or(QString()));
    detail_->setText(model.detail);
    status_->setText(model.status);
    status_->setInk(model.ongoing ? Ink(Theme::caution()) : Ink(Hierarchy::secondary));
    time_->setText(model.time);
    // Set from the model, this name is what the check at the top reads to tell a filled row from a
    // new one.
    updateAccessibleName(this, model.accessibleName);
    updateAccessibleDescription(this, model.accessibleHint);
}

void InsightRow::open() {
    // Copied first: selecting another tab destroys the screen that holds this row.
    const std::optional<std::string> appID = model_.appID;
    const HeltorTab tab = model_.tab;
    // Nothing of the row may be used after this call, as it may be gone by then.
    selection_.inspect(appID, tab);
}

}  // namespace heltor
