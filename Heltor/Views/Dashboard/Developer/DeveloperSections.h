#pragma once
#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Heltor/Views/Presenters/AppActions.h"
#include "Heltor/Views/Presenters/DeveloperPresenter.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/RowPool.h"

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace heltor {
class EmptyState;
class TextLabel;
}  // namespace heltor

// The four sections of the Developer screen and the rows they are made of. Each section is
// filled from the presenter's views and refilled in place: rows are kept and their texts set
// anew, so a scan every few seconds makes no widgets once the lists have their length.
namespace heltor::developer {

// What the rows' buttons ask of the screen.
struct Actions {
    std::function<void(int64_t port)> open;
    std::function<void(const AppAction& action)> stop;
    std::function<void(const std::string& folder)> reveal;
    std::function<void(const std::string& projectID)> choose;
};

// A panel's surface around a layout that fills it (a Panel keeps its content at its own height).
class PanelBox : public QWidget {
    Q_OBJECT
public:
    explicit PanelBox(int padding, QWidget* parent = nullptr);
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* body_;
};

// One named row of a list: its buttons stay reachable inside it. Drawn on the raised colour in
// a rounded rectangle, as a table's stripe, over a hairline, or plain.
class ListRow : public QWidget, public AccessibleContent {
    Q_OBJECT
public:
    enum class Look { plain, raised, stripe, ruled };
    explicit ListRow(Look look, QWidget* parent = nullptr);
    void setLook(Look look);
    // A row of a list whose rows hold buttons is a Tab stop of its own, before its buttons, read
    // by its name (its facts): a row with no button is reached too, and each is heard whole.
    void setKeyboardStop(bool stop);
    QAccessible::Role accessibleRole() const override { return QAccessible::ListItem; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
};

// A project of the list: one button as a whole, tinted while it is the chosen one.
class ProjectRowButton : public ClickableRow {
    Q_OBJECT
public:
    explicit ProjectRowButton(QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void updateAccessibleState(QAccessible::State& state) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool selected_ = false;
};

// A small bordered button of a row, as wide as its text (and symbol), named for assistive
// technology.
QPushButton* miniButton(const QString& text, std::string_view symbol = {}, QWidget* parent = nullptr);
// The button's symbol, in its text's colour.
void setButtonSymbol(QPushButton* button, std::string_view symbol);

class ProjectsSection : public QWidget {
    Q_OBJECT
public:
    ProjectsSection(Actions actions, QWidget* parent = nullptr);
    ~ProjectsSection() override;
    // The list's rows and the chosen project's detail (none: the list alone).
    void apply(const std::vector<ProjectRowView>& rows, const std::optional<ProjectDetailView>& detail,
               const std::vector<ListeningPortInfo>& detailPorts, const DevProject* project);

    RowList* list() const { return list_; }
    QWidget* detailPanel() const { return detailPanel_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct ServerRow;
    struct ProcessLine;
    struct ProjectRow;
    void applyDetail(const ProjectDetailView& detail, const std::vector<ListeningPortInfo>& ports,
                     const DevProject& project);

    Actions actions_;
    QStackedWidget* stack_;
    RowList* list_;
    QVBoxLayout* listRows_;
    RowPool<ProjectRow> rows_;
    QWidget* detailPanel_;
    struct Detail;
    std::unique_ptr<Detail> detail_;
    RowPool<ServerRow> servers_;
    RowPool<ProcessLine> processes_;
    // What the detail's buttons act on.
    std::string detailPath_;
    std::vector<ListeningPortInfo> detailPorts_;
    std::vector<ProcessUsageItem> detailProcesses_;
};

class PortsSection : public QWidget {
    Q_OBJECT
public:
    PortsSection(Actions actions, QWidget* parent = nullptr);
    ~PortsSection() override;
    void apply(const std::vector<PortRowView>& rows, const std::vector<ListeningPortInfo>& ports);
    RowList* list() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row;
    void alignHeader();

    Actions actions_;
    QWidget* header_;
    QScrollArea* scroll_;
    QWidget* empty_;
    RowList* list_;
    QVBoxLayout* listRows_;
    RowPool<Row> rows_;
    std::vector<ListeningPortInfo> ports_;
};

class AgentsSection : public QWidget {
    Q_OBJECT
public:
    explicit AgentsSection(QWidget* parent = nullptr);
    ~AgentsSection() override;
    void apply(const std::vector<AgentRowView>& rows);
    RowList* list() const { return list_; }

private:
    struct Row;
    QStackedWidget* stack_;
    RowList* list_;
    QVBoxLayout* listRows_;
    RowPool<Row> rows_;
};

class ContainersSection : public QWidget {
    Q_OBJECT
public:
    explicit ContainersSection(QWidget* parent = nullptr);
    ~ContainersSection() override;
    void apply(const ContainersView& view);
    RowList* list() const { return list_; }

private:
    struct Row;
    QStackedWidget* stack_;
    TextLabel* header_;
    RowList* list_;
    QVBoxLayout* listRows_;
    RowPool<Row> rows_;
    EmptyState* empty_;
};

}  // namespace heltor::developer
