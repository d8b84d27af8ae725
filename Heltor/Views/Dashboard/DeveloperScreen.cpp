/*
 * Lays out a section picker, summary tiles and a stack of four section widgets, and fills them
 * from the shared state. The current section is kept in the state's selection, not here: the
 * picker writes it, and the change signal brings showSection(), which moves picker and stack and
 * then calls renew(). Projects, ports and agents are read from the hub at each renew(), while the
 * container snapshot is kept in the screen and replaced when a listing comes back. A refresh runs
 * as a chain, port scan, process scan, then perhaps a container listing, with one flag held until
 * its end.
 */
#include "Heltor/Views/Dashboard/DeveloperScreen.h"

#include <QBoxLayout>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>
#include <utility>

#include "Heltor/Platform/Background.h"
#include "Heltor/Platform/HomeFolder.h"
#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/State/AppState.h"
#include "Heltor/State/ScreenServices.h"
#include "Heltor/Views/Components/AppActionConfirmation.h"
#include "Heltor/Views/Presenters/AppActions.h"
#include "Heltor/Views/Components/FileManager.h"
#include "Heltor/Views/Presenters/DeveloperPresenter.h"
#include "Heltor/Views/Dashboard/Developer/DeveloperSections.h"
#include "Heltor/Views/Presenters/DeveloperTexts.h"
#include "Heltor/Services/Processes/PortManager.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Presenters/ShownText.h"

namespace heltor {

namespace {

// The position in allCases() serves as index for both the picker and the stack, so the second
// section gives 1. A section not in the list would give the list's size, one past the last valid
// index.
int sectionIndex(DeveloperSection section) {
    const auto all = DeveloperSection::allCases();
    return static_cast<int>(std::find(all.begin(), all.end(), section) - all.begin());
}

}  // namespace

DeveloperScreen::DeveloperScreen(const ScreenContext& context, DeveloperEnvironment environment, QWidget* parent)
    : QWidget(parent), state_(context.state), services_(context.services), environment_(std::move(environment)) {
    // The gaps in the environment are filled before anything else, because the showSection() call
    // at the end of the constructor already uses the clock through renew(), and for some sections
    // the home folder.
    if (!environment_.clock) environment_.clock = services_.clock();
    if (!environment_.home) environment_.home = [] { return homeFolder(); };
    if (!environment_.reveal) environment_.reveal = [this](const std::string& folder) { showInFiles(this, folder); };
    setObjectName(QStringLiteral("DeveloperScreen"));
    setAccessibleName(written("Developer"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    QStringList sections;
    // The labels go in by allCases() order, which lets the picker's index be turned back into a
    // section below.
    for (const DeveloperSection s : DeveloperSection::allCases()) {
        // The size is passed with the data, so the conversion does not depend on a terminating
        // null.
        sections << platformText(QString::fromUtf8(s.rawValue().data(), static_cast<qsizetype>(s.rawValue().size())));
    }
    sectionPicker_ = new SegmentedControl(sections);
    sectionPicker_->setReadsAsTabs(true);
    sectionPicker_->setAccessibleName(written(DeveloperTexts::sectionPicker));
    sectionPicker_->setFixedWidth(440);
    top->addWidget(sectionPicker_, 0, Qt::AlignVCenter);
    // The picker only records the choice. The stack moves when developerSectionChanged comes back,
    // so a section chosen elsewhere takes the same path. An index outside the list is ignored.
    connect(sectionPicker_, &SegmentedControl::activated, this, [this](int index) {
        const auto all = DeveloperSection::allCases();
        if (index >= 0 && index < static_cast<int>(all.size())) state_.selection().setDeveloperSection(all[static_cast<std::size_t>(index)]);
    });
    top->addStretch(1);
    portsChecked_ = new TextLabel;
    portsChecked_->setFont(systemFont(10.5));
    portsChecked_->setInk(Hierarchy::tertiary);
    top->addWidget(portsChecked_, 0, Qt::AlignVCenter);
    refresh_ = new QPushButton;
    PlainText::setText(refresh_, written(DeveloperTexts::refresh));
    refresh_->setAccessibleName(written(DeveloperTexts::refresh));
    refresh_->setFont(systemFont(12));
    top->addWidget(refresh_, 0, Qt::AlignVCenter);
    connect(refresh_, &QPushButton::clicked, this, &DeveloperScreen::refresh);
    column->addLayout(top);

    // Empty lists give the tiles their first content and their count; updateFrame() puts in the
    // real figures. tiles_ has four places, so developerTiles() must not return more than four.
    const auto tiles = developerTiles({}, {});
    auto* tileRow = new QHBoxLayout;
    tileRow->setSpacing(12);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        tiles_[i] = new StatTile(tiles[i]);
        tileRow->addWidget(tiles_[i], 1);
    }
    column->addLayout(tileRow);

    // The sections reach the screen through these callbacks alone. Each holds a plain this, which
    // works because the sections are child widgets and go with the screen.
    developer::Actions actions;
    actions.open = [this](int64_t port) { openPort(port); };
    actions.stop = [this](const AppAction& action) { askToStop(action); };
    actions.reveal = [this](const std::string& folder) { reveal(folder); };
    actions.choose = [this](const std::string& id) { chooseProject(id); };
    sections_ = new QStackedWidget;
    projects_ = new developer::ProjectsSection(actions);
    ports_ = new developer::PortsSection(actions);
    agents_ = new developer::AgentsSection;
    containersSection_ = new developer::ContainersSection;
    // showSection() uses a section's place in allCases() as the page number, so the pages must be
    // added in that same order.
    sections_->addWidget(projects_);
    sections_->addWidget(ports_);
    sections_->addWidget(agents_);
    sections_->addWidget(containersSection_);
    column->addWidget(sections_, 1);

    // Both signals renew everything visible, since the tiles and the projects section each combine
    // the project list with the port list.
    connect(&state_.processes(), &Processes::snapshotChanged, this, &DeveloperScreen::renew);
    connect(&state_.processes(), &Processes::listeningPortsChanged, this, &DeveloperScreen::renew);
    connect(&state_.selection(), &Selection::developerSectionChanged, this, &DeveloperScreen::showSection);
    updateIcons();
    // The signals tell only of later changes, so the first fill is made by hand once every widget
    // exists.
    showSection();

    // A fresh port list each time the tab opens; the hub tells when it is in.
    state_.refreshPortsNow();
}

DeveloperScreen::~DeveloperScreen() = default;

// Reads the section from the selection instead of taking it as an argument, so the picker, the
// stack and the content agree whoever changed it.
void DeveloperScreen::showSection() {
    const DeveloperSection section = state_.selection().developerSection();
    sectionPicker_->setCurrentIndex(sectionIndex(section));
    sections_->setCurrentIndex(sectionIndex(section));
    renew();
    // Containers are read each time their section shows; the last snapshot stays meanwhile.
    if (section == DeveloperSection::containers) listContainers();
}

// Takes nothing from its callers and reads the current data each time, so it can be called after
// any change. A section that was hidden during a scan catches up when showSection() calls this.
void DeveloperScreen::renew() {
    updateFrame();
    // Only the shown section is filled; the others are when they show.
    switch (DeveloperSection::Case(state_.selection().developerSection())) {
        case DeveloperSection::projects: {
            const auto& projects = state_.processes().devProjects();
            const auto& ports = state_.processes().listeningPorts();
            const std::string home = environment_.home();
            // A null pointer means there is no project to detail. The detail and its ports then
            // stay empty, and apply() below still runs, so the section is told of that too.
            const DevProject* selected = selectedProject(projects, chosenProjectID_);
            std::optional<ProjectDetailView> detail;
            std::vector<ListeningPortInfo> detailPorts;
            if (selected) {
                detail = projectDetail(*selected, ports, environment_.clock->now(), home);
                detailPorts = portsOf(*selected, ports);
            }
            projects_->apply(projectRows(projects, ports, chosenProjectID_, home), detail, detailPorts, selected);
            break;
        }
        case DeveloperSection::ports:
            ports_->apply(portRows(state_.processes().listeningPorts()), state_.processes().listeningPorts());
            break;
        case DeveloperSection::agents: agents_->apply(agentRows(state_.processes().codingAgentSessions(), environment_.home())); break;
        case DeveloperSection::containers: containersSection_->apply(containersView(containers_)); break;
    }
}

// Fills what stands outside the stack, whichever section is shown.
void DeveloperScreen::updateFrame() {
    const auto tiles = developerTiles(state_.processes().devProjects(), state_.processes().listeningPorts());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        tiles_[i]->setContent(tiles[i]);
    }
    // Worked out from the scan time and the present time at each renew; the screen runs no timer
    // for it. With no text to show, the label is hidden.
    const std::optional<QString> checked = portsCheckedText(state_.processes().lastPortScanAt(), environment_.clock->now());
    portsChecked_->setText(checked.value_or(QString()));
    portsChecked_->setVisible(checked.has_value());
}

// Only the id is stored. renew() looks the project up again in the current list, so no pointer is
// kept into data that a scan may replace.
void DeveloperScreen::chooseProject(const std::string& id) {
    chosenProjectID_ = id;
    renew();
}

// The flag stays on until the last callback of the chain, so a second call before then does
// nothing. Each way through the chain must therefore end in setRefreshing(false).
void DeveloperScreen::refresh() {
    if (refreshing_) return;
    setRefreshing(true);
    // The scans are the hub's and finish whatever becomes of the screen; only what the screen
    // itself keeps (the containers, the button) waits for it to be there still.
    AppState& state = state_;
    auto scanned = Background::whileAlive(this, [this] {
        // The section is looked at when the scans are done, not when the button was pressed: start
        // on projects, move to containers meanwhile, and the containers are listed as well.
        if (state_.selection().developerSection() != DeveloperSection::containers) return setRefreshing(false);
        services_.listContainers(this, [this](ContainerSnapshot snapshot) {
            containers_ = std::move(snapshot);
            renew();
            setRefreshing(false);
        });
    });
    // This callback captures the state and the guarded step but not the screen, so the process
    // scan can follow the port scan even when the screen is gone.
    state.refreshPortsNow([&state, scanned] { state.refreshProcesses(scanned); });
}

// Reads containers apart from a refresh, so it leaves the flag and the button alone.
void DeveloperScreen::listContainers() {
    services_.listContainers(this, [this](ContainerSnapshot snapshot) {
        // Two reads may overlap (the section shown, then Refresh): the last to come back wins.
        containers_ = std::move(snapshot);
        // With another section up by now, the snapshot is only stored; showSection() draws it on
        // the way back.
        if (state_.selection().developerSection() == DeveloperSection::containers) renew();
    });
}

// The flag and the button change together here, which keeps isRefreshing() in step with what the
// user sees.
void DeveloperScreen::setRefreshing(bool on) {
    refreshing_ = on;
    // Pressed, it keeps the keyboard while the scans run (ControlHold.h).
    enableControl(refresh_, !on, written(DeveloperTexts::refreshing));
}

void DeveloperScreen::askToStop(const AppAction& action) {
    // The screen's one confirmation: the question, then the stop and its result, all going with
    // the screen.
    AppActionConfirmation::of(this, AppActions(services_))->setPendingAction(action);
}

void DeveloperScreen::openPort(int64_t port) {
    // Opened, the browser is what follows; a failure is said here, naming the address.
    services_.ports().openInBrowser(port, Background::whileAlive(this, [this](std::optional<std::string> failure) {
        if (failure) tellResult(this, qtext(*failure));
    }));
}

void DeveloperScreen::reveal(const std::string& folder) { environment_.reveal(folder); }

// The ink is drawn into the pixmap itself, so a palette change needs a new one; changeEvent()
// calls this again.
void DeveloperScreen::updateIcons() {
    const QColor ink = palette().color(QPalette::ButtonText);
    // Asked for at 26 and given a pixel ratio of 2, the symbol takes 26 / 2 = 13 logical units,
    // the icon size set below.
    QPixmap pixmap = QPixmap::fromImage(Symbols::image(DeveloperTexts::refreshSymbol, 26, ink));
    pixmap.setDevicePixelRatio(2);
    refresh_->setIcon(QIcon(pixmap));
    refresh_->setIconSize(QSize(13, 13));
}

void DeveloperScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window(this));
}

void DeveloperScreen::changeEvent(QEvent* event) {
    // refresh_ is null until the constructor has made the button, and an event could arrive before
    // that.
    if (event->type() == QEvent::PaletteChange && refresh_) updateIcons();
    QWidget::changeEvent(event);
}

// The screen is made without a parent, so the caller must place it in a widget or delete it.
QWidget* makeDeveloperScreen(const ScreenContext& context) { return new DeveloperScreen(context); }

}  // namespace heltor
