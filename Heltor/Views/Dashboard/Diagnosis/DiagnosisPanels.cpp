/*
 * Draws two panels, one for the learned baseline and one that measures developer caches and moves
 * them to the Trash. In both, refresh() has a presenter turn the state into a view value and
 * touches the widgets only when that value differs from the one last shown. The baseline panel is
 * driven by the state's change signal, whereas the caches panel changes its own state and calls
 * refresh() after each step. Measuring and moving exclude each other, and a move uses the entries
 * of the last measurement, which is dropped afterwards.
 */
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisPanels.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisWidgets.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/RowPool.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

// ---- BaselinePanel -------------------------------------------------------------------------------

BaselinePanel::BaselinePanel(AppState& state, QWidget* parent) : Panel(nullptr, 16, parent), state_(state) {
    setObjectName(QStringLiteral("BaselinePanel"));
    auto* content = new QWidget(this);
    auto* stack = stackIn(content, 8);
    title_ = new PanelTitle(QString(), "waveform.path.ecg", Theme::brand(), nullptr, content);
    stack->addWidget(title_);

    stats_ = new QWidget(content);
    auto* row = new QHBoxLayout(stats_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Three pairs of labels are made once and kept in statLabels_; refresh() fills them by
    // position and never adds more.
    for (int i = 0; i < 3; ++i) {
        auto* stat = new QWidget(stats_);
        auto* column = stackIn(stat, 2);
        auto* title = makeTextLabel(QString(), systemFont(10), Hierarchy::secondary, stat);
        auto* value = makeTextLabel(QString(), withMonospacedDigits(systemFont(15, FontWeight::semibold)),
                                    Hierarchy::primary, stat);
        column->addWidget(title);
        column->addWidget(value);
        row->addWidget(stat, 1, Qt::AlignVCenter);
        statLabels_.emplace_back(title, value);
    }
    stack->addWidget(stats_);

    meter_ = new Meter(0, Theme::brand(), 4, content);
    meter_->setAccessibleName(QStringLiteral("Learning"));
    stack->addWidget(meter_);
    note_ = makeTextLabel(QString(), systemFont(10.5), Hierarchy::secondary, content);
    note_->setMaximumLines(0);
    stack->addWidget(note_);
    setContent(content);

    // Connected for later changes; the direct call after it draws the baseline as it stands now.
    connect(&state_, &AppState::baselineChanged, this, &BaselinePanel::refresh);
    refresh();
}

void BaselinePanel::refresh() {
    const BaselineView v = presentBaseline(state_.olvaneBaseline());
    // shownOnce_ covers the first call: a first view equal to the default view_ would otherwise be
    // skipped, leaving the widgets as they were constructed.
    if (v == view_ && shownOnce_) return;
    shownOnce_ = true;
    view_ = v;
    title_->setTitle(v.title);
    updateAccessibleName(this, v.title);
    // The ready flag picks one of two displays: the figures when it is set, the learning meter
    // when it is not.
    stats_->setVisible(v.ready);
    // Runs over the labels, not the stats, so leftover labels are cleared. With two stats, the
    // third pair gets an empty title and value.
    for (std::size_t i = 0; i < statLabels_.size(); ++i) {
        const BaselineStat stat = i < v.stats.size() ? v.stats[i] : BaselineStat{};
        statLabels_[i].first->setText(stat.title);
        statLabels_[i].second->setText(stat.value);
        // The figure carries its title as description, so that assistive technology landing on the
        // number alone can tell what it stands for.
        updateAccessibleDescription(statLabels_[i].second, stat.title);
    }
    meter_->setVisible(!v.ready);
    meter_->setValue(v.meter);
    note_->setText(v.note);
}

// ---- CacheRow ------------------------------------------------------------------------------------

CacheRow::CacheRow(QWidget* parent) : QWidget(parent) {
    installDesignAccessibility();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    label_ = makeTextLabel(QString(), systemFont(11.5), Hierarchy::primary, this);
    size_ = makeTextLabel(QString(), withMonospacedDigits(systemFont(11.5, FontWeight::medium)), Hierarchy::primary, this);
    row->addWidget(label_, 1);
    row->addWidget(size_, 0);
}

// Rows are reused for different caches, so every text, the tooltip and both accessible texts must
// be set here together. A new row starts with empty labels and a default view_, so an equal first
// view needs no work.
void CacheRow::setView(const CacheRowView& view) {
    if (view == view_) return;
    view_ = view;
    label_->setText(view.label);
    size_->setText(view.size);
    PlainText::setToolTip(this, view.path);
    // The row is read as one item: a label "Builds" with the size "2 GB" gives "Builds, 2 GB".
    updateAccessibleName(this, view.label + QStringLiteral(", ") + view.size);
    updateAccessibleDescription(this, PlainText::shown(view.path));
}

// ---- CachesPanel ---------------------------------------------------------------------------------

CachesPanel::CachesPanel(const ScreenContext& context, QWidget* parent) : Panel(nullptr, 16, parent), context_(context) {
    setObjectName(QStringLiteral("CachesPanel"));
    setAccessibleName(DiagnosisTexts::cachesTitle());
    auto* content = new QWidget(this);
    auto* stack = stackIn(content, 8);
    stack->addWidget(new PanelTitle(DiagnosisTexts::cachesTitle(), "shippingbox", Theme::tint(HeltorTab::disk), nullptr,
                                    content));

    intro_ = makeTextLabel(QString(), systemFont(10.5), Hierarchy::secondary, content);
    intro_->setMaximumLines(0);
    stack->addWidget(intro_);

    list_ = new RowList(DiagnosisTexts::cachesTitle(), content);
    stackIn(list_, 8);
    stack->addWidget(list_);

    move_ = smallButton(QString(), content);
    move_->setObjectName(QStringLiteral("MoveCachesButton"));
    connect(move_, &QPushButton::clicked, this, &CachesPanel::askToMove);
    stack->addWidget(move_, 0, Qt::AlignLeft);
    rebuildNote_ = makeTextLabel(QString(), systemFont(10), Hierarchy::tertiary, content);
    rebuildNote_->setMaximumLines(0);
    stack->addWidget(rebuildNote_);
    nothingFound_ = makeTextLabel(QString(), systemFont(11), Hierarchy::secondary, content);
    stack->addWidget(nothingFound_);

    measure_ = smallButton(QString(), content);
    measure_->setObjectName(QStringLiteral("MeasureCachesButton"));
    connect(measure_, &QPushButton::clicked, this, &CachesPanel::measure);
    stack->addWidget(measure_, 0, Qt::AlignLeft);
    message_ = makeTextLabel(QString(), systemFont(10.5), Hierarchy::secondary, content);
    message_->setObjectName(QStringLiteral("CachesMessage"));
    message_->setMaximumLines(0);
    stack->addWidget(message_);
    setContent(content);
    // The labels and buttons were made with empty texts; this call names them and decides which
    // are visible.
    refresh();
}

// Does nothing while a measurement or a move runs. The flag is set before refresh(), so the busy
// state is drawn before the work is asked for.
void CachesPanel::measure() {
    if (state_.measuring || state_.moving) return;
    state_.measuring = true;
    refresh();
    context_.services.measureDeveloperCaches(this, [this](DeveloperCacheReport report) {
        state_.caches = std::move(report);
        state_.measuring = false;
        // Must come before the result is told, because it renews view_, from which the measured
        // text is taken.
        refresh();
        // Drawn and said: what it found, once.
        tellResult(measure_, view_.measured);
    });
}

// Needs a measurement with at least one entry and no work running. While confirmation_ is set, no
// second question is opened. Nothing is moved here; that waits for the user's consent.
void CachesPanel::askToMove() {
    if (!state_.caches || state_.caches->entries.empty() || state_.measuring || state_.moving || confirmation_) return;
    confirmation_ = askBeforeDestroying(this, DiagnosisTexts::trashQuestion(), trashConfirmationMessage(state_.caches),
                                        DiagnosisTexts::trashAction(), [this] { moveToTrash(); });
}

// Runs when the question is answered, which is later than the checks in askToMove(), so the state
// is checked again.
void CachesPanel::moveToTrash() {
    // A second move while one runs would move folders already in the Trash again and replace
    // the real outcome with failures.
    if (!state_.caches || state_.moving || state_.measuring) return;
    state_.moving = true;
    refresh();
    context_.services.trashDeveloperCaches(this, state_.caches->entries, [this](DeveloperCacheTrashResult result) {
        state_.moving = false;
        state_.message = trashOutcomeMessage(result);
        // The report is dropped whatever the outcome, since it describes the folders as they were
        // before the move. askToMove() then refuses until a new measurement is in.
        state_.caches.reset();
        refresh();
        // The message was set just above, so it can be dereferenced. It is told through measure_,
        // which refresh() never hides, whereas move_ shows only when the view has a text for it.
        tellResult(measure_, qtext(*state_.message));
    });
}

void CachesPanel::refresh() {
    const CachesView v = presentCaches(state_);
    if (v == view_ && shownOnce_) return;
    shownOnce_ = true;
    view_ = v;
    intro_->setVisible(v.intro.has_value());
    intro_->setText(v.intro.value_or(QString()));

    // The first function makes a row inside the list, the second fills row i from the view. The
    // second holds v by reference, so it is valid only during this call.
    rows_.show(
        v.rows.size(),
        [this](std::size_t) {
            auto* row = new CacheRow(list_);
            list_->layout()->addWidget(row);
            return row;
        },
        [&](CacheRow& row, std::size_t i) { row.setView(v.rows[i]); });
    list_->setVisible(!v.rows.empty());

    // Here and below, a missing text both hides the widget and empties it, so nothing stale is
    // left in it.
    move_->setVisible(v.moveButton.has_value());
    setSmallButtonText(move_, v.moveButton.value_or(QString()));
    // A button pressed keeps the keyboard while the work it started runs (ControlHold.h).
    enableControl(move_, v.moveEnabled, v.busyText);
    rebuildNote_->setVisible(v.rebuildNote.has_value());
    rebuildNote_->setText(v.rebuildNote.value_or(QString()));
    nothingFound_->setVisible(v.nothingFound.has_value());
    nothingFound_->setText(v.nothingFound.value_or(QString()));
    // Compared before the new text is set; afterwards the names would match and the change would
    // go unnoticed.
    const bool renamed = measure_->accessibleName() != v.measureButton;
    setSmallButtonText(measure_, v.measureButton);
    enableControl(measure_, v.measureEnabled, v.busyText);
    // Pressed, it says what it does now ("Measuring…"), read anew.
    if (renamed) retellFocused(measure_);
    message_->setVisible(v.message.has_value());
    message_->setText(v.message.value_or(QString()));
}

}  // namespace heltor
