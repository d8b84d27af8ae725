/*
 * Builds the two-column diagnosis page and keeps it current while it is shown. A report arrives
 * through requestReport, goes to showReport, and from there to the header and the findings cards.
 * Its arrival also redraws the insight log and, if the screen is still shown, starts the timer for
 * the next request. The log has a second source, since it also redraws itself when AppState
 * signals that the insights changed. Cards and log rows come from row pools that update them in
 * place, so click handlers look up the finding at the time of the click. running_ and awaiting_
 * together keep a single request out at a time, however often the screen is hidden and shown.
 */
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisScreen.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/Platform/Background.h"
#include "Heltor/Services/Health/HealthReport.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/InsightRow.h"
#include "Heltor/Views/Components/InspectorHost.h"
#include "Heltor/Views/Dashboard/Diagnosis/AskPanel.h"
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisPanels.h"
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisWidgets.h"
#include "Heltor/Views/Dashboard/Diagnosis/FindingCard.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Divider.h"
#include "Heltor/Views/Design/RowPool.h"
#include "Heltor/Views/Design/ScrollBars.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Presenters/History/HistoryErase.h"

namespace heltor {

// ---- StatusHeader --------------------------------------------------------------------------------

StatusHeader::StatusHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StatusHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    icon_ = new IconTile("info.circle", Theme::brand(), 36, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QWidget(this);
    auto* column = stackIn(texts, 3);
    title_ = makeTextLabel(QString(), systemFont(20, FontWeight::bold), Hierarchy::primary, texts);
    title_->setMaximumLines(0);
    description_ = makeTextLabel(QString(), systemFont(12), Hierarchy::secondary, texts);
    description_->setMaximumLines(0);
    column->addWidget(title_);
    column->addWidget(description_);
    row->addWidget(texts, 1, Qt::AlignVCenter);
    checked_ = makeTextLabel(QString(), systemFont(10.5), Hierarchy::tertiary, this);
    checked_->setObjectName(QStringLiteral("CheckedTime"));
    row->addWidget(checked_, 0, Qt::AlignVCenter);
}

void StatusHeader::setView(const StatusHeaderView& view) {
    // The flag lets the first view through even when it equals the default-made view_. Without it
    // the icon and tint from the constructor would stay.
    if (view == view_ && shownOnce_) return;
    shownOnce_ = true;
    view_ = view;
    icon_->setSymbol(view.symbol);
    icon_->setTint(view.tint);
    title_->setText(view.title);
    description_->setText(view.description);
    // A view without a checked time hides the label and also empties it, so an earlier time does
    // not linger in it.
    checked_->setVisible(view.checked.has_value());
    checked_->setText(view.checked.value_or(QString()));
}

// ---- FindingsRegion ------------------------------------------------------------------------------

FindingsRegion::FindingsRegion(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("FindingsRegion"));
    auto* stack = stackIn(this, 10);
    stack->addWidget(new SectionHeading(DiagnosisTexts::findingsTitle(), nullptr, this));
    note_ = new UnavailableNote(QString(), "checkmark.circle");
    notePanel_ = new Panel(note_, 16, this);
    stack->addWidget(notePanel_);
    list_ = new RowList(DiagnosisTexts::findingsTitle(), this);
    stackIn(list_, 10);
    stack->addWidget(list_);
    // Starts from the empty report so that the note, the list and view_ agree before a real report
    // arrives.
    setReport(QeshHealthReport::empty());
}

// isHidden() reads the panel's own flag. isVisible() would also be false whenever the screen
// around it is not shown, even with a note set.
bool FindingsRegion::showsNote() const { return !notePanel_->isHidden(); }

void FindingsRegion::setReport(const QeshHealthReport& report) {
    // The issues are copied because a card may be clicked long after this call, when the caller's
    // report may be gone.
    issues_ = report.issues;
    FindingsView v = presentFindings(report);
    notePanel_->setVisible(v.note.has_value());
    note_->setText(v.note.value_or(QString()));

    // A finding that stays keeps its card, updated in place and moved to its place.
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    // The layout cast above holds because the constructor gave list_ its layout through stackIn,
    // which makes a QVBoxLayout. The last function passed here gives the finding's id as the key
    // of its card.
    cards_.show(
        v.cards.size(),
        [this, layout](std::size_t) {
            auto* card = new FindingCard(list_);
            layout->addWidget(card);
            // Connected once, when the card is made, so the id is read from the card at the click
            // and not captured here. A finding that is no longer among issues_ opens nothing.
            connect(card, &FindingCard::opened, this, [this, card] {
                const std::string id = card->view().id;
                const auto issue = std::find_if(issues_.begin(), issues_.end(), [&](const QeshIssue& i) { return i.id == id; });
                if (issue != issues_.end()) openFinding(state_.selection(), *issue);
            });
            return card;
        },
        [&v](FindingCard& card, std::size_t i) { card.setView(v.cards[i]); }, [&v](std::size_t i) { return v.cards[i].id; });
    list_->setVisible(!cards_.empty());
    // Moved only now, because the functions given to the pool above read from v.
    view_ = std::move(v);
}

// ---- InsightLog ----------------------------------------------------------------------------------

InsightLog::InsightLog(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("InsightLog"));
    auto* stack = stackIn(this, 10);
    clear_ = new LinkButton(DiagnosisTexts::clearInsights(), 12);
    clear_->setObjectName(QStringLiteral("ClearInsightsButton"));
    clear_->setAccessibleDescription(QStringLiteral("Asks before clearing the insight log."));
    connect(clear_, &QAbstractButton::clicked, this, &InsightLog::askToClear);
    stack->addWidget(new SectionHeading(DiagnosisTexts::insightLogTitle(), clear_, this));

    auto* content = new QWidget;
    auto* contentStack = stackIn(content, 0);
    emptyBox_ = new QWidget(content);
    auto* emptyStack = stackIn(emptyBox_, 0);
    emptyStack->setContentsMargins(14, 14, 14, 14);
    empty_ = new UnavailableNote(DiagnosisTexts::insightLogEmpty(), "info.circle", emptyBox_);
    emptyStack->addWidget(empty_);
    contentStack->addWidget(emptyBox_);
    list_ = new RowList(DiagnosisTexts::insightLogTitle(), content);
    rowStack_ = stackIn(list_, 0);
    contentStack->addWidget(list_);
    stack->addWidget(new Panel(content, 0, this));

    // The signal covers later changes; the direct call below fills the log with the insights that
    // already exist.
    connect(&state_, &AppState::insightsChanged, this, &InsightLog::refresh);
    refresh();
}

// Shows either the empty note or the list, with the clear button following the list. The entries
// are pointers and are used only within this call; what outlasts it is their ids, in listed_. One
// time, now, is taken for the whole pass, so all rows count their age from the same moment.
void InsightLog::refresh() {
    const std::vector<Insight>& insights = state_.insights();
    clear_->setVisible(!insights.empty());
    emptyBox_->setVisible(insights.empty());
    list_->setVisible(!insights.empty());
    const std::vector<const Insight*> entries = insightLogEntries(insights);
    // Rows stay made: each refresh hands them the insights of the moment, in order, so a redraw
    // changes only what changed.
    const Date now = state_.now();
    listed_.clear();
    rows_.show(
        entries.size(),
        [this](std::size_t) {
            // Set in past the row's icon, so the line starts under the text.
            auto* divider = new Divider(48, list_);
            // Added before its row, so the line lies above the row it belongs to.
            rowStack_->addWidget(divider);
            auto* row = new InsightRow(state_.processes(), state_.selection(), list_);
            row->setCornerRadius(0);
            rowStack_->addWidget(row);
            return new Line{divider, row};
        },
        [&](Line& line, std::size_t i) {
            // Set again on each update because a line can change place: an insight that was first
            // gets its divider back once a newer one stands above it.
            line.first = i == 0;
            line.row->setInsight(*entries[i], now);
        },
        [&](std::size_t i) { return entries[i]->id; });
    for (const Insight* entry : entries) listed_.push_back(entry->id);
}

// Both widgets in the order they have in rowStack_, divider first.
std::array<QWidget*, 2> InsightLog::Line::widgets() const { return {divider, row}; }

// The divider needs both conditions, so three shown rows have two lines between them and a single
// row has none.
void InsightLog::Line::setVisible(bool shown) {
    row->setVisible(shown);
    divider->setVisible(shown && !first);
}

std::vector<InsightRow*> InsightLog::shownRows() const {
    std::vector<InsightRow*> shown;
    for (const Line* line : rows_.rows()) shown.push_back(line->row);
    return shown;
}

void InsightLog::askToClear() {
    // One question at a time, and none for an empty log. confirmation_ is a QPointer and the box
    // deletes itself on closing, so it turns null again and the next click can ask anew.
    if (confirmation_ || state_.insights().empty()) return;
    // While this Vexlor does not keep the data folder, what the log stores stays: said before, as
    // the hub has it now, and after, as the clear met it, each with why.
    const QString warning =
        presentEraseWarning(ErasedData::insightLog, state_.keepsHistory(), state_.historyObstacle()).value_or(QString());
    confirmation_ = askBeforeDestroying(
        this, DiagnosisTexts::clearInsightsQuestion(), warning, DiagnosisTexts::clearInsightsAction(), [this] {
            // Runs only after the destructive button. The outcome comes back through the callback,
            // and a box appears only if the presenter has a failure to tell. An outcome box still
            // open from an earlier clear is closed first, so two do not stack up; if the user has
            // already closed it, the QPointer is null.
            state_.clearInsights(Background::whileAlive(this, [this](hub::StoredFileErase outcome) {
                const auto failure = presentInsightLogClearFailure(outcome);
                if (!failure) return;
                if (outcome_) outcome_->close();
                outcome_ = showOutcome(this, DiagnosisTexts::clearInsightsAction(), qtext(*failure));
            }));
        });
}

// ---- DiagnosisScreen -----------------------------------------------------------------------------

DiagnosisScreen::DiagnosisScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), scroll_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("DiagnosisScreen"));
    auto* outer = stackIn(this, 0);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so its texts wrap to the window; with the horizontal
    // bar off there is no other way to reach content that is too wide.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Viewport and page leave their background unfilled so that the colour from paintEvent shows
    // through.
    scroll_->viewport()->setAutoFillBackground(false);
    useSlimScrollBars(scroll_);
    outer->addWidget(scroll_);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(16, 16, 16, 16);
    columns->setSpacing(14);

    auto* left = new QWidget(page);
    auto* leftStack = stackIn(left, 14);
    header_ = new StatusHeader(left);
    findings_ = new FindingsRegion(context_.state, left);
    log_ = new InsightLog(context_.state, left);
    leftStack->addWidget(header_);
    leftStack->addWidget(findings_);
    leftStack->addWidget(log_);
    leftStack->addStretch(1);
    columns->addWidget(left, 1, Qt::AlignTop);

    auto* right = new QWidget(page);
    // The right column is fixed and the left one takes the rest: in a viewport 1000 wide, 1000 -
    // 32 for margins - 14 for spacing - 340 leaves 614.
    right->setFixedWidth(340);
    auto* rightStack = stackIn(right, 14);
    ask_ = new AskPanel(context_, right);
    baseline_ = new BaselinePanel(context_.state, right);
    caches_ = new CachesPanel(context_, right);
    rightStack->addWidget(ask_);
    rightStack->addWidget(baseline_);
    rightStack->addWidget(caches_);
    rightStack->addStretch(1);
    columns->addWidget(right, 0, Qt::AlignTop);
    scroll_->setWidget(page);

    // Single shot, because the arrival of a report starts the next wait. If a report takes 2 s,
    // requests are about 7 s apart.
    next_.setSingleShot(true);
    next_.setInterval(kReportInterval);
    connect(&next_, &QTimer::timeout, this, &DiagnosisScreen::requestReport);
    // Draws the empty report so the header has its texts before the first answer. This does not
    // start the loop; showEvent does.
    showReport(report_);
}

void DiagnosisScreen::showReport(const QeshHealthReport& report) {
    report_ = report;
    header_->setView(presentStatusHeader(report_));
    findings_->setReport(report_);
}

void DiagnosisScreen::requestReport() {
    // Refuses a second request while one is out, and any request once the screen is hidden.
    if (awaiting_ || !running_) return;
    awaiting_ = true;
    // awaiting_ is cleared first, since a request made while it is set would be turned away. The
    // screen may have been hidden, or hidden and shown again, since the request was made.
    context_.services.healthReport(this, context_.state, [this](QeshHealthReport report) {
        awaiting_ = false;
        // A report asked for before the screen was hidden is still shown.
        showReport(report);
        ask_->refreshAvailability();
        // The log's "when" texts are relative to now.
        log_->refresh();
        // If the screen was hidden meanwhile, the loop ends here and the next showEvent begins it
        // again.
        if (running_) next_.start();
    });
}

// The loop runs while the screen is shown: the first report is asked for at once, the next 5 s
// after each arrives, so reports never overlap.
void DiagnosisScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (running_) return;
    running_ = true;
    // If the screen was hidden and shown again while a report was out, no new one is asked for;
    // the arriving report finds running_ true and carries the loop on.
    if (!awaiting_) requestReport();
}

void DiagnosisScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stops the pending wait but not a request already out, so awaiting_ stays as it is until that
    // report arrives.
    running_ = false;
    next_.stop();
}

void DiagnosisScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window(this));
}

QWidget* makeDiagnosisScreen(const ScreenContext& context) {
    // The screen is made without a parent and handed to the host. The host gets no parent here
    // either, so the caller has to place or own the returned widget.
    return new InspectorHost(context, new DiagnosisScreen(context));
}

}  // namespace heltor
