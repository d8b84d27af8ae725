/*
 * Shows what is stored and which permissions are needed, and offers the public-IP switch, the
 * folder button and the erase. Texts come from one path: view gathers the counts, the folder and
 * the last erase result, the presenter words them, and refresh puts them in the labels whenever
 * the state signals a change. An erase runs from askToErase through the dialog's finished signal
 * to erase, whose callback stores the result and refreshes. A failure to show the folder is kept
 * apart from this path, in its own row.
 */
#include "Heltor/Views/Settings/PrivacyPane.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/Settings.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Presenters/History/HistoryErase.h"

namespace heltor {

PrivacyPane::PrivacyPane(AppState& state, PrivacyServices services, QWidget* parent)
    : FormPage(parent), state_(state), services_(std::move(services)) {
    FormSection* lookup = addSection();
    publicIP_ = makeToggle(written("Look up my public IP address"));
    lookup->addRow(publicIP_);

    FormSection* stored = addSection(written("Stored on this Mac"));
    history_ = makeText({}, 13, Hierarchy::secondary);
    stored->addLabeledRow(written("History"), history_);
    insights_ = makeText({}, 13, Hierarchy::secondary);
    stored->addLabeledRow(written("Insights"), insights_);
    location_ = makeText({}, 13, Hierarchy::secondary);
    location_->setMaximumTextWidth(330);
    stored->addLabeledRow(written("Location"), location_);
    show_ = makeButton(written("Show in Finder"));
    erase_ = makeCriticalButton(written("Erase History\u2026"));
    stored->addWidgetsRow({show_, erase_});
    failure_ = makeCaption({}, Theme::critical());
    failureRow_ = stored->addRow(failure_);
    showFailure_ = makeCaption({}, Theme::critical());
    showFailureRow_ = stored->addRow(showFailure_);
    // Whole rows are hidden rather than just their labels, so no empty row or hairline is left.
    // The erase row is set by refresh, but this one is changed only by showFolder, so it has to
    // start hidden here.
    showFailureRow_->hide();

    FormSection* permissions = addSection(written("Permissions"));
    permissions->addLabeledRow(written("Process and port data"),
                               makeText(written("No permission needed"), 13, Hierarchy::secondary));
    permissions->addLabeledRow(written("System processes"),
                               makeText(written("Not measurable without a privileged helper"), 13, Hierarchy::secondary));
    notifications_ = makeText({}, 13, Hierarchy::secondary);
    permissions->addLabeledRow(written("Notifications"), notifications_);
    permissions->addRow(makeCaption(written("Vexlor reads process names, resource use and working folders. It does not "
                                            "read file contents, command arguments, environment variables or prompts.")));
    addStretch();

    // Works before the first refresh because view needs only the members set up before this body.
    // The footer is set just this once; refresh leaves it alone.
    const PrivacyView v = view();
    lookup->setFooter(QString::fromStdString(v.publicIPFooter));

    connect(publicIP_, &QCheckBox::toggled, this, [this](bool on) { state_.settings().setEnablePublicIPLookup(on); });
    connect(show_, &QPushButton::clicked, this, &PrivacyPane::showFolder);
    connect(erase_, &QPushButton::clicked, this, &PrivacyPane::askToErase);
    connect(&state_.readings(), &Readings::historicalSamplesChanged, this, &PrivacyPane::refresh);
    connect(&state_, &AppState::insightsChanged, this, &PrivacyPane::refresh);
    connect(&state_, &AppState::insightSettingsChanged, this, &PrivacyPane::refresh);
    connect(&state_.settings(), &Settings::monitoringSettingsChanged, this, &PrivacyPane::refresh);
    refresh();
}

PrivacyView PrivacyPane::view() const {
    PrivacyInput in;
    in.historyCount = state_.readings().historicalSamples().size();
    in.insightCount = state_.insights().size();
    in.notificationsEnabled = state_.insightNotificationsEnabled();
    in.publicIPURL = services_.publicIPURL;
    in.dataFolder = abbreviateHome(services_.dataFolder, services_.homeFolder);
    in.lastErase = lastErase_;
    return presentPrivacy(in);
}

void PrivacyPane::askToErase() {
    // One confirmation at a time: a second request while the dialog is open does nothing.
    if (confirm_) return;
    confirm_ = new QMessageBox(this);
    const QString title = written("Erase stored history and the learned baseline?");
    confirm_->setWindowTitle(title);
    confirm_->setText(title);
    confirm_->setTextFormat(Qt::PlainText);
    // While this Vexlor does not keep the data folder, nothing stored is erased: said before, with why.
    if (const auto warning =
            presentEraseWarning(ErasedData::historyAndBaseline, state_.keepsHistory(), state_.historyObstacle())) {
        PlainText::setMessage(*confirm_, title, *warning);
    }
    confirm_->setIcon(QMessageBox::Warning);
    QPushButton* erase = confirm_->addButton(written("Erase"), QMessageBox::DestructiveRole);
    confirm_->addButton(QMessageBox::Cancel);
    // Return must not erase by accident, so Cancel is the default.
    confirm_->setDefaultButton(QMessageBox::Cancel);
    confirm_->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirm_, &QMessageBox::finished, this, [this, erase] {
        // The dialog closes at once; the erase goes on without it.
        const bool confirmed = confirm_ && confirm_->clickedButton() == erase;
        // The dialog deletes itself on closing. Clearing the pointer lets the next request make a
        // new one and keeps confirmation() from handing out a deleted dialog.
        confirm_ = nullptr;
        // The captured button hides the method of the same name, hence the explicit this.
        if (confirmed) this->erase();
    });
    // Returns at once; the answer arrives through the finished handler above.
    confirm_->open();
}

void PrivacyPane::erase() {
    // A file that stays (it would come back at the next start) is said under the buttons until
    // an erase leaves nothing behind.
    state_.clearLocalHistory(Background::whileAlive(this, [this](LocalHistoryErase erase) {
        // Stored before refresh, because view reads it. It stays until the next erase reports, so
        // later refreshes keep showing a failure.
        lastErase_ = erase;
        refresh();
        const PrivacyView v = view();
        tellResult(erase_, v.eraseFailureText ? QString::fromStdString(*v.eraseFailureText) : written(historyErasedText));
    }));
}

void PrivacyPane::showFolder() {
    // Calling an empty std::function would throw, and without a folder there is nothing to show.
    if (!services_.showInFileManager || services_.dataFolder.empty()) return;
    const QString folder = QString::fromStdString(services_.dataFolder);
    // A failure stays under the buttons, naming the folder, so it can be reached another way.
    services_.showInFileManager(services_.dataFolder, Background::whileAlive(this, [this, folder](DesktopOpenResult result) {
        const QString failure = couldNotShowText(folder, result);
        showFailure_->setText(failure);
        // An empty text stands for success and hides the message of an earlier failed try.
        showFailureRow_->setVisible(!failure.isEmpty());
        tellResult(show_, failure);
    }));
}

void PrivacyPane::refresh() {
    const PrivacyView v = view();
    {
        // setChecked emits toggled when the state changes, which would write the value just read
        // back to Settings.
        const QSignalBlocker block(publicIP_);
        publicIP_->setChecked(state_.settings().enablePublicIPLookup());
    }
    history_->setText(QString::fromStdString(v.historyText));
    insights_->setText(QString::fromStdString(v.insightsText));
    location_->setText(QString::fromStdString(v.locationText));
    notifications_->setText(QString::fromStdString(v.notificationsText));
    failure_->setText(QString::fromStdString(v.eraseFailureText.value_or("")));
    failureRow_->setVisible(v.eraseFailureText.has_value());
}

}  // namespace heltor
