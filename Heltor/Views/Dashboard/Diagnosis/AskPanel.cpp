#include "Heltor/Views/Dashboard/Diagnosis/AskPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Heltor/Services/Assistant/AssistantQuestion.h"
#include "Heltor/Services/Assistant/ModelBackend.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Dashboard/Diagnosis/DiagnosisWidgets.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

AskPanel::AskPanel(const ScreenContext& context, QWidget* parent) : Panel(nullptr, 16, parent), context_(context) {
    setObjectName(QStringLiteral("AskPanel"));
    setAccessibleName(DiagnosisTexts::askTitle());
    auto* content = new QWidget(this);
    auto* stack = stackIn(content, 9);
    stack->addWidget(new PanelTitle(DiagnosisTexts::askTitle(), "sparkle", Theme::brand(), nullptr, content));
    caption_ = makeTextLabel(QString(), systemFont(10.5), Hierarchy::secondary, content);
    caption_->setMaximumLines(0);
    stack->addWidget(caption_);

    // While no model can be asked: why, and that the findings don't need one.
    unavailable_ = new QWidget(content);
    unavailable_->setObjectName(QStringLiteral("AskUnavailable"));
    auto* unavailableStack = stackIn(unavailable_, 9);
    reason_ = new UnavailableNote(QString(), "exclamationmark.circle", unavailable_);
    findingsNote_ = makeTextLabel(QString(), systemFont(10.5), Hierarchy::tertiary, unavailable_);
    findingsNote_->setMaximumLines(0);
    unavailableStack->addWidget(reason_);
    unavailableStack->addWidget(findingsNote_);
    stack->addWidget(unavailable_);

    // The question, the suggestions and what came back.
    controls_ = new QWidget(content);
    auto* controlStack = stackIn(controls_, 9);
    field_ = new QLineEdit(controls_);
    field_->setObjectName(QStringLiteral("AskField"));
    field_->setPlaceholderText(askPlaceholder());
    field_->setAccessibleName(askPlaceholder());
    field_->setClearButtonEnabled(false);
    connect(field_, &QLineEdit::returnPressed, this, &AskPanel::ask);
    controlStack->addWidget(field_);

    suggestionList_ = new QWidget(controls_);
    auto* suggestionStack = stackIn(suggestionList_, 4);
    for (int i = 0; i < askSuggestions().size(); ++i) {
        auto* button = new LinkButton(PlainText::withoutMnemonics(askSuggestions()[i]), 11, suggestionList_);
        button->setObjectName(QStringLiteral("AskSuggestion"));
        button->setAccessibleName(askSuggestions()[i]);
        button->setAccessibleDescription(QStringLiteral("Asks this question."));
        connect(button, &QAbstractButton::clicked, this, [this, i] { askSuggestion(i); });
        suggestionStack->addWidget(button, 0, Qt::AlignLeft);
        suggestions_.push_back(button);
    }
    controlStack->addWidget(suggestionList_);

    progress_ = new Spinner(14, controls_);
    progress_->setObjectName(QStringLiteral("AskProgress"));
    progress_->setAccessibleName(QStringLiteral("Answering"));
    controlStack->addWidget(progress_, 0, Qt::AlignLeft);

    answer_ = new QLabel(controls_);
    answer_->setObjectName(QStringLiteral("AskAnswer"));
    answer_->setFont(systemFont(12));
    answer_->setWordWrap(true);
    answer_->setTextFormat(Qt::PlainText);
    answer_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answer_->setAccessibleDescription(QStringLiteral("Answer"));
    answer_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    controlStack->addWidget(answer_);

    tools_ = makeTextLabel(QString(), systemFont(10), Hierarchy::tertiary, controls_);
    tools_->setObjectName(QStringLiteral("AskTools"));
    tools_->setMaximumLines(0);
    controlStack->addWidget(tools_);

    error_ = new UnavailableNote(QString(), "exclamationmark.triangle", controls_);
    error_->setObjectName(QStringLiteral("AskError"));
    controlStack->addWidget(error_);
    stack->addWidget(controls_);
    setContent(content);

    // The backend's availability was last found at launch; a server started since is found
    // now, off the main thread.
    refreshAvailability();
}

// The question (and its thread's wait on the model) goes with the panel: a question whose
// answer nobody will see should not keep the model server busy.
AskPanel::~AskPanel() = default;

void AskPanel::ask() {
    const std::optional<std::string> question = questionToAsk(field_->text(), state_.asking);
    if (!question) return;
    // The state as it is now: readings that arrive while the model works are not seen by it.
    TelemetryContext telemetry = ScreenServices::telemetryContext(context_.state);
    state_.asking = true;
    state_.errorText.reset();
    question_ = std::make_unique<AssistantQuestion>(*question, std::move(telemetry), context_.services.model(),
                                                    [this](AssistantResult result) { finish(std::move(result)); });
    refresh();
}

void AskPanel::askSuggestion(int index) {
    if (state_.asking || index < 0 || index >= askSuggestions().size()) return;
    field_->setText(askSuggestions()[index]);
    ask();
}

void AskPanel::finish(AssistantResult result) {
    if (result.answer) {
        state_.answer = std::move(result.answer);
        state_.errorText.reset();
    } else {
        state_.answer.reset();
        state_.errorText = std::move(result.errorText);
    }
    state_.asking = false;
    refresh();
    // The answer (or why there is none) is what the key that asked comes to.
    tellResult(this, view_.answer ? *view_.answer : view_.error.value_or(QString()));
}

void AskPanel::refreshAvailability() {
    refresh();
    // One look at the server at a time, and none when no server is set.
    if (checkingAvailability_ || !context_.services.model()->canAsk()) return;
    checkingAvailability_ = true;
    context_.services.refreshModelAvailability(this, [this](const AssistantAvailability&) {
        checkingAvailability_ = false;
        refresh();
    });
}

void AskPanel::refresh() {
    const AskPanelView v = presentAskPanel(DiagnosisAssistant::availability(*context_.services.model()), state_);
    if (v == view_ && shownOnce_) return;
    shownOnce_ = true;
    view_ = v;
    caption_->setText(v.caption);
    unavailable_->setVisible(!v.available);
    controls_->setVisible(v.available);
    reason_->setText(v.unavailableReason);
    findingsNote_->setText(v.findingsNote);

    // While a question is answered, the field or the suggestion that asked keeps the keyboard,
    // inert (ControlHold.h); the others are disabled.
    const QString answering = progress_->accessibleName();
    enableControl(field_, v.controlsEnabled, answering);
    for (LinkButton* suggestion : suggestions_) enableControl(suggestion, v.controlsEnabled, answering);
    progress_->setVisible(v.showsProgress);

    answer_->setVisible(v.answer.has_value());
    answer_->setText(v.answer.value_or(QString()));
    tools_->setVisible(v.toolsLine.has_value());
    tools_->setText(v.toolsLine.value_or(QString()));
    tools_->setInk(v.toolsLineIsCaution ? Ink(Theme::caution()) : Ink(Hierarchy::tertiary));
    error_->setVisible(v.error.has_value());
    error_->setText(v.error.value_or(QString()));
}

}  // namespace heltor
