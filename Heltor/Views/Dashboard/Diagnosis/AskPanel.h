#pragma once
#include <memory>
#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/DiagnosisPresenters.h"
#include "Heltor/Views/Design/Panels.h"

class QLabel;
class QLineEdit;

namespace heltor {

class AssistantQuestion;
class LinkButton;
class Spinner;
struct AssistantResult;

// "Ask Vexlor": a question about this computer in plain language, answered by the assistant
// through its read-only tools over a snapshot of the state taken when it is asked. While no
// model can be asked it says why and offers no field. One question at a time; a question still
// being answered when the panel goes (the tab is left) is stopped, and its answer dropped.
class AskPanel final : public Panel {
    Q_OBJECT
public:
    explicit AskPanel(const ScreenContext& context, QWidget* parent = nullptr);
    ~AskPanel() override;

    // Asks what the field holds (Return in the field).
    void ask();
    // Puts a suggested question in the field and asks it.
    void askSuggestion(int index);
    // Shows the model's availability as the backend last found it, and asks the server afresh
    // off the main thread (the screen calls it at every report pass), so a server started or
    // stopped while the tab is open is found.
    void refreshAvailability();

    const AskState& askState() const { return state_; }
    const AskPanelView& view() const { return view_; }
    QLineEdit* field() const { return field_; }
    const std::vector<LinkButton*>& suggestionButtons() const { return suggestions_; }
    QLabel* answerLabel() const { return answer_; }

private:
    void finish(AssistantResult result);
    void refresh();

    ScreenContext context_;
    AskState state_;
    AskPanelView view_;
    bool shownOnce_ = false;
    bool checkingAvailability_ = false;
    std::unique_ptr<AssistantQuestion> question_;
    TextLabel* caption_;
    QWidget* unavailable_;
    UnavailableNote* reason_;
    TextLabel* findingsNote_;
    QWidget* controls_;
    QLineEdit* field_;
    QWidget* suggestionList_;
    std::vector<LinkButton*> suggestions_;
    Spinner* progress_;
    QLabel* answer_;
    TextLabel* tools_;
    UnavailableNote* error_;
};

}  // namespace heltor
