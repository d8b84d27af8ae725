#pragma once
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Heltor/Platform/Clock.h"
#include "Heltor/Services/Processes/ContainerMonitor.h"
#include "Heltor/State/ScreenContext.h"

class QPushButton;
class QStackedWidget;

namespace heltor {

class SegmentedControl;
class StatTile;
class TextLabel;
struct AppAction;

namespace developer {
class ProjectsSection;
class PortsSection;
class AgentsSection;
class ContainersSection;
}  // namespace developer

// What the Developer screen reaches beyond the hub and the services; the desktop's own when unset.
struct DeveloperEnvironment {
    std::shared_ptr<const Clock> clock;                     // none: the screens' clock
    std::function<std::string()> home;                      // none: the user's home folder
    std::function<void(const std::string& folder)> reveal;  // none: shown in the file manager
};

// The Developer tab: what the scans know of development work here (projects with their servers
// and processes, every listening TCP port, coding agents, local containers), four summary tiles,
// and a refresh. A local server opens in the browser; a process or server stops after the app
// action confirmation. Projects, agents and ports follow the hub as its scans renew them (every
// row is refilled in place); containers are listed on a worker when their section shows and on
// Refresh. Every result that comes back after the screen has gone is dropped.
class DeveloperScreen final : public QWidget {
    Q_OBJECT
public:
    explicit DeveloperScreen(const ScreenContext& context, DeveloperEnvironment environment = {},
                             QWidget* parent = nullptr);
    ~DeveloperScreen() override;

    // The Refresh button: a forced port scan, then a process scan, then (while Containers is
    // shown) a container listing.
    void refresh();
    bool isRefreshing() const { return refreshing_; }

    // The project list's choice, kept by id across scans; none follows the first project.
    const std::optional<std::string>& chosenProjectID() const { return chosenProjectID_; }
    void chooseProject(const std::string& id);
    // The last container listing this screen read; none until the first one comes back.
    const std::optional<ContainerSnapshot>& containers() const { return containers_; }

    // Asks to stop a process or the server behind a port (the app action confirmation).
    void askToStop(const AppAction& action);
    // Opens a local port in the browser.
    void openPort(int64_t port);
    // Shows a project's folder in the file manager.
    void reveal(const std::string& folder);

    // Renews everything shown from the hub (what its change signals call).
    void renew();

    SegmentedControl* sectionPicker() const { return sectionPicker_; }
    QPushButton* refreshButton() const { return refresh_; }
    TextLabel* portsChecked() const { return portsChecked_; }
    StatTile* tile(int index) const { return tiles_[static_cast<std::size_t>(index)]; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void showSection();
    void updateFrame();
    void listContainers();
    void setRefreshing(bool on);
    void updateIcons();

    AppState& state_;
    ScreenServices& services_;
    DeveloperEnvironment environment_;
    std::optional<std::string> chosenProjectID_;
    std::optional<ContainerSnapshot> containers_;
    bool refreshing_ = false;

    SegmentedControl* sectionPicker_ = nullptr;
    TextLabel* portsChecked_ = nullptr;
    QPushButton* refresh_ = nullptr;
    std::array<StatTile*, 4> tiles_{};
    QStackedWidget* sections_ = nullptr;
    developer::ProjectsSection* projects_ = nullptr;
    developer::PortsSection* ports_ = nullptr;
    developer::AgentsSection* agents_ = nullptr;
    developer::ContainersSection* containersSection_ = nullptr;
};

QWidget* makeDeveloperScreen(const ScreenContext& context);

}  // namespace heltor
