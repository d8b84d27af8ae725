/*
 * Builds and fills the four sections of the Developer tab: projects with their detail, listening
 * ports, coding agents and containers. Constructors make the fixed widgets once; after that each
 * apply() takes ready-made view rows and hands a row pool one function that builds a row and one
 * that fills it. Rows are reused, so click handlers are connected when a row is built and look up
 * the row's current id or index at the press. Projects and ports also keep copies of the
 * underlying data, which those indexes point into, and report presses through their Actions
 * callbacks.
 */
#include "Heltor/Views/Dashboard/Developer/DeveloperSections.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/DeveloperTexts.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/ScrollBars.h"
#include "Heltor/Views/Design/SelectableText.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Presenters/ShownText.h"

namespace heltor::developer {

namespace {

// The label has no parent yet; the layout it is added to takes it over. Digits of equal width keep
// a figure from shifting sideways as its value changes.
TextLabel* makeLabel(const QString& text, double size, const Ink& ink = Hierarchy::primary,
                     FontWeight weight = FontWeight::regular, bool monospacedDigits = false) {
    auto* label = new TextLabel(text);
    const QFont font = systemFont(size, weight);
    label->setFont(monospacedDigits ? withMonospacedDigits(font) : font);
    label->setInk(ink);
    return label;
}

// A figure in a column of its own width, against its trailing edge.
TextLabel* column(TextLabel* label, int width) {
    // The width and alignment are set on the label itself, which is then returned, so the call can
    // wrap makeLabel() in the middle of an initializer.
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QScrollArea* makeScroll(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With a resizable content widget and no horizontal bar, the content follows the viewport's
    // width, so rows have to shorten their texts rather than grow wider.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useSlimScrollBars(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the content here. Qt wants the content's layout in place
    // before this call, which is why callers build the layout first.
    scroll->setWidget(content);
    // The panel shows through (setWidget turns the content's own fill on).
    content->setAutoFillBackground(false);
    return scroll;
}

QHBoxLayout* rowLayout(QWidget* owner, int horizontal, int vertical, int spacing) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->setSpacing(spacing);
    return layout;
}

// Made without an owner: it must be added to another layout with addLayout(), which takes it over.
// rowLayout() differs in that it installs itself on the widget it is given.
QVBoxLayout* columnLayout(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

EmptyState* makeEmpty(const char* symbol, const char* title, const char* message) {
    return new EmptyState(symbol, written(title), written(message));
}

// A list's place while it holds nothing, read as the list, empty, and why ("Servers & Ports",
// list, "Nothing is listening. No process has …"). The keyboard lands here when the last row it
// was on goes; Tab does not stop here, as there is nothing to act on. (It holds the note rather
// than being one, so assistive technology meets it whole: an element asked for while its base
// was being made would be a plain one for good.)
class EmptyList final : public QWidget, public AccessibleContent {
public:
    EmptyList(const QString& list, const char* symbol, const char* title, const char* message) {
        installDesignAccessibility();
        setAccessibleName(list);
        setAccessibleDescription(written(title) + QStringLiteral(". ") + written(message));
        // Click focus lets code put the keyboard here with setFocus() while leaving the widget out
        // of the Tab order.
        setFocusPolicy(Qt::ClickFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(makeEmpty(symbol, title, message));
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    // The note's title and message are read in its description.
    bool hidesAccessibleParts() const override { return true; }

protected:
    void paintEvent(QPaintEvent*) override {
        // The ring is drawn inside the widget, 6 in from its edges, because a widget cannot paint
        // beyond its own rectangle.
        if (!showsFocusRing(this)) return;
        QPainter p(this);
        paintFocusRingInside(p, QRectF(rect()).adjusted(6, 6, -6, -6), 8, this);
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
};

// The filled dot before a container: green while it runs.
class StatusDot final : public QWidget {
public:
    StatusDot() { setFixedSize(7, 7); }
    // Called at every refresh, so an unchanged state returns before asking for a repaint. A new
    // dot counts as not running and is drawn in the secondary colour until told otherwise.
    void setRunning(bool running) {
        if (running == running_) return;
        running_ = running;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(running_ ? Theme::good() : Theme::foreground(this, Hierarchy::secondary));
        p.drawEllipse(QRectF(rect()));
    }

private:
    bool running_ = false;
};

}  // namespace

// The image is 22 pixels wide at a pixel ratio of 2, which makes it 11 in layout units, the size
// given to the icon. The palette's colour is baked into the pixels, so a button that outlives a
// palette change has to be given its symbol again.
void setButtonSymbol(QPushButton* button, std::string_view symbol) {
    QPixmap pixmap = QPixmap::fromImage(Symbols::image(symbol, 22, button->palette().color(QPalette::ButtonText)));
    pixmap.setDevicePixelRatio(2);
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(11, 11));
}

// The size is fixed once, from the text and symbol passed in. Changing the text or adding a symbol
// later would not widen the button, so both must be known here.
QPushButton* miniButton(const QString& text, std::string_view symbol, QWidget* parent) {
    auto* button = new QPushButton(parent);
    PlainText::setText(button, text);
    button->setAccessibleName(text);
    button->setFont(systemFont(11));
    if (!symbol.empty()) setButtonSymbol(button, symbol);
    // As wide as its text: the style's least width for push buttons suits dialogs, not rows.
    const int textWidth = QFontMetrics(button->font()).horizontalAdvance(PlainText::shown(text));
    // The icon counts as its width plus a gap of 4. For a text 40 wide the button is 40 + 15 + 18
    // = 73 wide with a symbol, and 58 without.
    const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    button->setFixedSize(textWidth + iconWidth + 18, button->sizeHint().height());
    return button;
}

// ---- Pieces -----------------------------------------------------------------------------------

PanelBox::PanelBox(int padding, QWidget* parent) : QWidget(parent), body_(new QVBoxLayout(this)) {
    // Content goes into this layout through body(); the padding keeps it off the edge of the
    // surface that paintEvent() draws.
    body_->setContentsMargins(padding, padding, padding, padding);
    body_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PanelBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, rect(), this);
}

ListRow::ListRow(Look look, QWidget* parent) : QWidget(parent), look_(look) { installDesignAccessibility(); }

// Rows are reused at other places in a list, where their stripe may differ, so the look can change
// after construction; an equal one costs no repaint.
void ListRow::setLook(Look look) {
    if (look == look_) return;
    look_ = look;
    update();
}

// Tab focus alone is given, so a click on a row does not take the keyboard away from where it was.
void ListRow::setKeyboardStop(bool stop) { setFocusPolicy(stop ? Qt::TabFocus : Qt::NoFocus); }

// A plain row matches none of the branches and paints nothing but the focus ring, leaving the
// panel visible behind it.
void ListRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (look_ == Look::raised) {
        p.setBrush(Theme::raised(this));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    } else if (look_ == Look::ruled) {
        // The rule is the bottom pixel line of the row. Layouts in ruled rows leave one more unit
        // at the bottom than at the top so that the text stays clear of it.
        p.fillRect(QRectF(0, height() - 1, width(), 1), Theme::hairline(this));
    } else if (look_ == Look::stripe) {
        p.setBrush(Theme::rowHover(this));
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 0, -4, 0), 5, 5);
    }
    // Drawn last, so the row's own fill cannot cover it, and with a corner that matches the raised
    // fill's radius of 8.
    if (showsFocusRing(this)) paintFocusRingInside(p, QRectF(rect()), look_ == Look::raised ? 8 : 5, this);
}

ProjectRowButton::ProjectRowButton(QWidget* parent) : ClickableRow(parent) { setCornerRadius(8); }

// Does nothing when the state stays the same, so a refresh does not make assistive technology
// announce the selection again.
void ProjectRowButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
    // These flags name what has changed, not the new value: selected is set here on deselection
    // too. The value itself comes from updateAccessibleState().
    QAccessible::State changed;
    changed.selected = true;
    announceStateChange(this, changed);
}

// The base fills in its own flags first; the two here are added on top, so the row is presented as
// one that can be selected even while it is not.
void ProjectRowButton::updateAccessibleState(QAccessible::State& state) const {
    ClickableRow::updateAccessibleState(state);
    state.selectable = true;
    state.selected = selected_;
}

// The tint goes down first and the base paints over it. The painter lives inside the block so that
// it has ended before the base class starts one on the same widget, as Qt allows one active
// painter per device.
void ProjectRowButton::paintEvent(QPaintEvent* event) {
    if (selected_) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor tint = Theme::tint(HeltorTab::developer);
        tint.setAlphaF(0.13);
        p.setBrush(tint);
        p.drawRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    }
    ClickableRow::paintEvent(event);
}

// ---- Projects ---------------------------------------------------------------------------------

struct ProjectsSection::ProjectRow {
    ProjectRowButton* button;
    TextLabel* name;
    TextLabel* memory;
    TextLabel* path;
    TextLabel* details;
    // Rewritten at each fill and read by the click handler, so a reused row chooses the project it
    // shows now and not the one it was built for.
    std::string id;
    QWidget* widget() const { return button; }
};

// The pointers do not own: the widgets belong to the row widget and, through it, to the list. The
// struct only gives the fill step quick access to them.
struct ProjectsSection::ServerRow {
    ListRow* row;
    TextLabel* port;
    TextLabel* title;
    TextLabel* description;
    QPushButton* open;
    QPushButton* stop;
    std::size_t index = 0;  // the port's place in the list, where its row is now
    QWidget* widget() const { return row; }
};

// Has the same life as a server row: its handler is connected once, and index is renewed at each
// fill to point into detailProcesses_.
struct ProjectsSection::ProcessLine {
    ListRow* row;
    TextLabel* name;
    TextLabel* pid;
    TextLabel* cpu;
    TextLabel* memory;
    TextLabel* running;
    QPushButton* stop;
    std::size_t index = 0;  // the process's place in the list, where its row is now
    QWidget* widget() const { return row; }
};

// The widgets of the right-hand pane, made once by the constructor and refilled by applyDetail()
// for whichever project is chosen. The two row layouts belong to their lists and receive the rows
// that the pools build.
struct ProjectsSection::Detail {
    TextLabel* name;
    SelectableText* path;
    TextLabel* recognized;
    QPushButton* reveal;
    // Pairs of a caption and its value. The array's size sets how many figures applyDetail() reads
    // from the view, so the view must supply at least that many.
    std::array<std::pair<TextLabel*, TextLabel*>, 4> figures;
    RowList* serverList;
    QVBoxLayout* serverRows;
    TextLabel* noServers;
    RowList* processList;
    QVBoxLayout* processRows;
};

namespace {

// The process table's columns: name, then PID, CPU, memory, running and the button.
void addProcessColumns(QHBoxLayout* line, TextLabel* name, TextLabel* pid, TextLabel* cpu, TextLabel* memory,
                       TextLabel* running, QWidget* action) {
    // The header line and the process lines both come through here. Each line is a layout of its
    // own, so the columns agree only because the widths are fixed and the name takes what is left.
    line->addWidget(name, 1);
    line->addWidget(column(pid, 60));
    line->addWidget(column(cpu, 60));
    line->addWidget(column(memory, 80));
    line->addWidget(column(running, 70));
    // The box keeps its 60 even when there is no action, as in the header, where leaving it out
    // would shift the other columns to the right. The stretch pushes a button to the trailing
    // edge.
    auto* box = new QWidget;
    box->setFixedWidth(60);
    auto* boxLayout = rowLayout(box, 0, 0, 0);
    boxLayout->addStretch(1);
    if (action) boxLayout->addWidget(action);
    line->addWidget(box);
}

}  // namespace

// The rows hold pointers to widgets the section owns; the rows themselves are ours.
ProjectsSection::~ProjectsSection() = default;

// The stack's pages are chosen by number in apply(): 0 is the note for no projects, 1 the list
// with the detail beside it. The pages must be added in that order.
ProjectsSection::ProjectsSection(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), stack_(new QStackedWidget(this)), detail_(std::make_unique<Detail>()) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(stack_);

    auto* empty = new PanelBox(16);
    empty->body()->addWidget(makeEmpty(DeveloperTexts::noProjectsSymbol, DeveloperTexts::noProjectsTitle,
                                       DeveloperTexts::noProjectsMessage));
    stack_->addWidget(empty);

    auto* page = new QWidget;
    auto* row = rowLayout(page, 0, 0, 12);

    // The list keeps this width while the detail panel takes the rest through its stretch.
    auto* listPanel = new PanelBox(6);
    listPanel->setFixedWidth(300);
    list_ = new RowList(written(DeveloperTexts::projectList));
    listRows_ = columnLayout(2);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(listRows_);
    listColumn->addStretch(1);
    listPanel->body()->addWidget(makeScroll(list_));
    // Alone in the row while no project's detail shows: held at the leading edge, not centred.
    row->addWidget(listPanel, 0, Qt::AlignLeading);

    auto* detailPanel = new PanelBox(16);
    detailPanel_ = detailPanel;
    auto* detail = new QWidget;
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(14);

    Detail& d = *detail_;
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = columnLayout(3);
    d.name = makeLabel({}, 17, Hierarchy::primary, FontWeight::bold);
    d.path = new SelectableText;
    d.path->setFont(systemFont(11));
    d.path->setInk(Hierarchy::secondary);
    d.path->setMaximumLines(3);
    d.recognized = makeLabel({}, 10.5, Hierarchy::tertiary);
    titles->addWidget(d.name);
    titles->addWidget(d.path);
    titles->addWidget(d.recognized);
    header->addLayout(titles, 1);
    d.reveal = miniButton(written(DeveloperTexts::showInFinder), DeveloperTexts::showInFinderSymbol);
    header->addWidget(d.reveal, 0, Qt::AlignTop);
    // The path is looked up at the press, so this one connection serves each project shown in
    // turn. Before the first detail the path is empty and a press does nothing, as it does when no
    // callback was given.
    connect(d.reveal, &QPushButton::clicked, this, [this] {
        if (actions_.reveal && !detailPath_.empty()) actions_.reveal(detailPath_);
    });
    detailColumn->addLayout(header);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(18);
    // The binding is by reference, so these assignments store the new labels in the array where
    // applyDetail() finds them.
    for (auto& [label, value] : d.figures) {
        auto* figure = columnLayout(2);
        label = makeLabel({}, 10.5, Hierarchy::secondary);
        value = makeLabel({}, 14, Hierarchy::primary, FontWeight::semibold, true);
        figure->addWidget(label);
        figure->addWidget(value);
        figures->addLayout(figure);
    }
    figures->addStretch(1);
    detailColumn->addLayout(figures);

    detailColumn->addWidget(makeLabel(written(DeveloperTexts::serversHeading), 12.5, Hierarchy::primary,
                                      FontWeight::semibold));
    d.serverList = new RowList(written(DeveloperTexts::serversHeading));
    d.serverRows = new QVBoxLayout(d.serverList);
    d.serverRows->setContentsMargins(0, 0, 0, 0);
    d.serverRows->setSpacing(6);
    detailColumn->addWidget(d.serverList);
    // Shares its place with the server list: applyDetail() shows one of the two according to
    // whether the project has servers.
    d.noServers = makeLabel(written(DeveloperTexts::noServers), 11.5, Hierarchy::secondary);
    detailColumn->addWidget(d.noServers);

    detailColumn->addWidget(makeLabel(written(DeveloperTexts::processesHeading), 12.5, Hierarchy::primary,
                                      FontWeight::semibold));
    auto* processBlock = columnLayout(0);
    auto* headerLine = new QWidget;
    auto* headerLayout = rowLayout(headerLine, 0, 4, 8);
    // Headings are made in the same way as the figures below but passed through
    // addProcessColumns(), which gives them the columns' widths and alignment.
    auto heading = [](const char* text) { return makeLabel(written(text), 10.5, Hierarchy::secondary, FontWeight::medium); };
    addProcessColumns(headerLayout, heading(DeveloperTexts::processColumn), heading(DeveloperTexts::pidColumn),
                      heading(DeveloperTexts::cpuColumn), heading(DeveloperTexts::memoryColumn),
                      heading(DeveloperTexts::runningColumn), nullptr);
    processBlock->addWidget(headerLine);
    d.processList = new RowList(written(DeveloperTexts::processesHeading));
    d.processRows = new QVBoxLayout(d.processList);
    d.processRows->setContentsMargins(0, 0, 0, 0);
    d.processRows->setSpacing(0);
    processBlock->addWidget(d.processList);
    detailColumn->addLayout(processBlock);
    detailColumn->addStretch(1);

    detailPanel->body()->addWidget(makeScroll(detail));
    row->addWidget(detailPanel, 1);
    stack_->addWidget(page);
}

void ProjectsSection::changeEvent(QEvent* event) {
    // The symbol's colour is part of its pixels, so after a switch between light and dark it has
    // to be drawn again with the new text colour.
    if (event->type() == QEvent::PaletteChange) setButtonSymbol(detail_->reveal, DeveloperTexts::showInFinderSymbol);
    QWidget::changeEvent(event);
}

// Chooses the page, brings the project rows up to date, then handles the detail. Filling the
// detail needs both the prepared texts and the project itself, whose path and processes the
// buttons act on.
void ProjectsSection::apply(const std::vector<ProjectRowView>& rows, const std::optional<ProjectDetailView>& detail,
                            const std::vector<ListeningPortInfo>& detailPorts, const DevProject* project) {
    stack_->setCurrentIndex(rows.empty() ? 0 : 1);
    // The pool is given the number of rows, a function that builds a row, one that fills a row for
    // place i, and one that names the item at place i. The name is the project's id, not its
    // place, so an item can be recognized after the order changes.
    rows_.show(
        rows.size(),
        [this](std::size_t) {
            // The values follow the order of the struct's fields: button, name, memory, path,
            // details, id. Four of them are labels of the same type, so a swap would compile and
            // put texts in the wrong places.
            auto* r = new ProjectRow{new ProjectRowButton, makeLabel({}, 12.5, Hierarchy::primary, FontWeight::semibold),
                                     makeLabel({}, 11, Hierarchy::secondary, FontWeight::regular, true),
                                     makeLabel({}, 10.5, Hierarchy::secondary), makeLabel({}, 10.5, Hierarchy::tertiary),
                                     {}};
            r->button->setAccessibleDescription(written(DeveloperTexts::projectRowHint));
            auto* lines = new QVBoxLayout(r->button);
            lines->setContentsMargins(9, 9, 9, 9);
            lines->setSpacing(3);
            auto* first = new QHBoxLayout;
            first->setSpacing(6);
            first->addWidget(new SymbolView("folder.fill", 12, Theme::tint(HeltorTab::developer)));
            first->addWidget(r->name, 1);
            first->addWidget(r->memory);
            lines->addLayout(first);
            // Shortened on the left, a long path keeps its last folders, the part that tells
            // projects apart.
            r->path->setElideMode(Qt::ElideLeft);
            lines->addWidget(r->path);
            lines->addWidget(r->details);
            // Captures the pointer to the row and not the id, since the id is still empty now and
            // changes whenever the row is refilled.
            connect(r->button, &QAbstractButton::clicked, this, [this, r] {
                if (actions_.choose) actions_.choose(r->id);
            });
            listRows_->addWidget(r->button);
            return r;
        },
        [&](ProjectRow& r, std::size_t i) {
            const ProjectRowView& v = rows[i];
            r.id = v.id;
            r.name->setText(v.name);
            r.memory->setText(v.memory);
            r.path->setText(v.path);
            r.details->setText(v.details);
            r.button->setSelected(v.selected);
            updateAccessibleName(r.button, v.accessibleLabel);
        },
        [&](std::size_t i) { return rows[i].id; });

    detailPanel_->setVisible(detail.has_value());
    if (detail && project) applyDetail(*detail, detailPorts, *project);
}

// Stores what the buttons need before any row is filled, because the fill steps below already read
// the new copies to name the stop buttons. The view's servers and processes must be in the same
// order as ports and project.processes: a row's index is its place in both.
void ProjectsSection::applyDetail(const ProjectDetailView& v, const std::vector<ListeningPortInfo>& ports,
                                  const DevProject& project) {
    Detail& d = *detail_;
    detailPath_ = project.path;
    // Copies and not references: a press can come long after this call, when the caller's lists
    // may have gone.
    detailPorts_ = ports;
    detailProcesses_ = project.processes;
    d.name->setText(v.name);
    d.path->setText(v.path);
    d.recognized->setText(v.recognized);
    for (std::size_t i = 0; i < d.figures.size(); ++i) {
        d.figures[i].first->setText(v.figures[i].label);
        d.figures[i].second->setText(v.figures[i].value);
    }

    // Exactly one of the two shows: the list when there are servers, else the line that says there
    // are none.
    d.serverList->setVisible(!v.servers.empty());
    d.noServers->setVisible(v.servers.empty());
    servers_.show(
        v.servers.size(),
        [this, &d](std::size_t) {
            // Built in the order of the struct's fields. The index is not given and keeps its
            // default of 0 until the row is filled.
            auto* r = new ServerRow{new ListRow(ListRow::Look::raised),
                                    makeLabel({}, 14, Theme::tint(HeltorTab::network), FontWeight::bold),
                                    makeLabel({}, 11.5, Hierarchy::primary, FontWeight::medium),
                                    makeLabel({}, 10.5, Hierarchy::secondary), miniButton(written(DeveloperTexts::open)),
                                    miniButton(written(DeveloperTexts::stop))};
            r->row->setKeyboardStop(true);
            // Replaces the font makeLabel() has just set, as that function offers equal-width
            // digits but not the monospaced design.
            r->port->setFont(systemFont(14, FontWeight::bold, FontDesign::monospaced));
            auto* line = rowLayout(r->row, 10, 10, 10);
            line->addWidget(r->port);
            auto* texts = columnLayout(1);
            texts->addWidget(r->title);
            texts->addWidget(r->description);
            line->addLayout(texts, 1);
            line->addWidget(r->open);
            line->addWidget(r->stop);
            // The index is checked against the current copy, as a refresh may have shortened the
            // list: with two ports left, a row that still holds index 2 does nothing. The same
            // check guards the stop buttons.
            connect(r->open, &QPushButton::clicked, this, [this, r] {
                if (r->index < detailPorts_.size() && actions_.open) actions_.open(detailPorts_[r->index].port);
            });
            connect(r->stop, &QPushButton::clicked, this, [this, r] {
                if (r->index < detailPorts_.size() && actions_.stop) {
                    // A press only hands over a description of the action; whatever happens next
                    // is up to the callback.
                    actions_.stop(AppAction::stopServer(detailPorts_[r->index]));
                }
            });
            d.serverRows->addWidget(r->row);
            return r;
        },
        [&](ServerRow& r, std::size_t i) {
            const ServerRowView& s = v.servers[i];
            r.index = i;
            r.port->setText(s.portText);
            r.title->setText(s.title);
            r.description->setText(s.description);
            // A button that does not apply is hidden, not disabled, so it also drops out of the
            // Tab order. This is set at every fill because the row may have shown another server
            // before.
            r.open->setVisible(s.canOpen);
            PlainText::setToolTip(r.open, s.openHelp);
            updateAccessibleName(r.open, s.openHelp);
            r.stop->setVisible(s.canStop);
            // Read with what it stops: "Stop the server on port 3000…".
            if (i < detailPorts_.size()) {
                updateAccessibleName(r.stop, QString::fromStdString(AppAction::stopServer(detailPorts_[i]).buttonName(
                                                 written(DeveloperTexts::stop).toStdString())));
            }
            // The row is a keyboard stop of its own, so its name gathers the three labels into one
            // phrase, in the form "port, title, description".
            const QString name = s.portText + QStringLiteral(", ") + s.title + QStringLiteral(", ") + s.description;
            updateAccessibleName(r.row, name);
        },
        [&](std::size_t i) { return v.servers[i].id; });

    // Works like the server rows above, with the process id in text form as the name of an item,
    // so a process keeps its identity when others start or end around it.
    processes_.show(
        v.processes.size(),
        [this, &d](std::size_t) {
            auto* r = new ProcessLine{new ListRow(ListRow::Look::ruled),
                                      makeLabel({}, 11.5),
                                      makeLabel({}, 11.5, Hierarchy::secondary, FontWeight::regular, true),
                                      makeLabel({}, 11.5, Hierarchy::primary, FontWeight::regular, true),
                                      makeLabel({}, 11.5, Hierarchy::primary, FontWeight::regular, true),
                                      makeLabel({}, 11.5, Hierarchy::secondary, FontWeight::regular, true),
                                      miniButton(written(DeveloperTexts::stop))};
            // 4 points above and below the texts, then the hairline.
            r->row->setKeyboardStop(true);
            auto* line = new QHBoxLayout(r->row);
            line->setContentsMargins(0, 4, 0, 5);
            // The spacing and the zero side margins repeat those of the header line; a difference
            // in either would put the figures out of line with their headings.
            line->setSpacing(8);
            addProcessColumns(line, r->name, r->pid, r->cpu, r->memory, r->running, r->stop);
            connect(r->stop, &QPushButton::clicked, this, [this, r] {
                // As with servers, the process is looked up at the press by the row's present
                // index, and an index past the end is ignored.
                if (r->index < detailProcesses_.size() && actions_.stop) {
                    actions_.stop(AppAction::stopProcess(detailProcesses_[r->index]));
                }
            });
            d.processRows->addWidget(r->row);
            return r;
        },
        [&](ProcessLine& r, std::size_t i) {
            const ProcessLineView& p = v.processes[i];
            r.index = i;
            r.name->setText(p.name);
            r.pid->setText(p.pidText);
            r.cpu->setText(p.cpu);
            r.memory->setText(p.memory);
            r.running->setText(p.running);
            updateAccessibleName(r.row, p.accessibleLabel);
            // Several stop buttons can be on the page at once, all with the same visible text, so
            // each gets a spoken name that includes the process it stops.
            if (i < detailProcesses_.size()) {
                updateAccessibleName(r.stop, QString::fromStdString(AppAction::stopProcess(detailProcesses_[i]).buttonName(
                                                 written(DeveloperTexts::stop).toStdString())));
            }
        },
        [&](std::size_t i) { return std::to_string(v.processes[i].pid); });
}

// ---- Servers & Ports --------------------------------------------------------------------------

struct PortsSection::Row {
    ListRow* row;
    TextLabel* port;
    TextLabel* address;
    TextLabel* process;
    TextLabel* tag;
    TextLabel* pid;
    TextLabel* project;
    TextLabel* user;
    QPushButton* open;
    QPushButton* stop;
    std::size_t index = 0;  // the port's place in the list, where its row is now
    QWidget* widget() const { return row; }
};

namespace {

// The side inset of both the rows and the header. alignHeader() starts from it when it makes room
// for the scroll bar.
constexpr int kPortRowInset = 10;

// The table's columns, shared by the header and the rows: fixed ones and three that share the
// rest of the width in the proportions of their ideal widths.
void addPortColumns(QHBoxLayout* line, QWidget* port, QWidget* address, QWidget* process, QWidget* pid,
                    QWidget* project, QWidget* user, QWidget* actions) {
    // Four columns are fixed, 330 in all. At a width of 818, with 48 for the six gaps and 20 for
    // the insets, 420 is left, and the stretches 120, 160 and 140 share it out as exactly those
    // widths; at 1238 each of the three gets twice as much.
    port->setFixedWidth(70);
    address->setMinimumWidth(90);
    process->setMinimumWidth(120);
    pid->setFixedWidth(60);
    project->setMinimumWidth(90);
    user->setFixedWidth(80);
    actions->setFixedWidth(120);
    // Ignoring the size hint keeps the length of a text from affecting the width. Each row is a
    // separate layout, so without this a long address would shift its own row's columns away from
    // the header's. The least widths above still hold.
    for (QWidget* w : {address, process, project}) w->setSizePolicy(QSizePolicy::Ignored, w->sizePolicy().verticalPolicy());
    line->addWidget(port);
    line->addWidget(address, 120);
    line->addWidget(process, 160);
    line->addWidget(pid);
    line->addWidget(project, 140);
    line->addWidget(user);
    line->addWidget(actions);
}

}  // namespace

// Stands after the definition of Row, since destroying rows needs the complete type.
PortsSection::~PortsSection() = default;

// The note and the scrolling list share one column without a stacked widget, so for a moment both
// can be showing; apply() relies on that to hand the keyboard from one to the other.
PortsSection::PortsSection(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* panel = new PanelBox(0);
    root->addWidget(panel);

    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 8, 0, 8);
    pageColumn->setSpacing(2);
    header_ = new QWidget;
    auto* headerLine = rowLayout(header_, kPortRowInset, 4, 8);
    auto heading = [](const char* text) {
        return makeLabel(written(text), 11, Hierarchy::secondary, FontWeight::medium);
    };
    addPortColumns(headerLine, heading(DeveloperTexts::portColumn), heading(DeveloperTexts::addressColumn),
                   heading(DeveloperTexts::processColumn), heading(DeveloperTexts::pidColumn),
                   heading(DeveloperTexts::projectColumn), heading(DeveloperTexts::userColumn), new QWidget);
    pageColumn->addWidget(header_);

    // Made before the note, which takes over its accessible name so that the empty and the filled
    // list are read alike.
    list_ = new RowList(platformText(QStringLiteral("Servers & Ports")));
    // In the list's place while it is empty, before it in the drawn order: the first row is the
    // nearest control when the rows come back.
    empty_ = new EmptyList(list_->accessibleName(), DeveloperTexts::noPortsSymbol, DeveloperTexts::noPortsTitle,
                           DeveloperTexts::noPortsMessage);
    pageColumn->addWidget(empty_, 1);
    listRows_ = columnLayout(0);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(listRows_);
    listColumn->addStretch(1);
    scroll_ = makeScroll(list_);
    // The bar appears and disappears by itself as the rows outgrow or fit the view; its show and
    // hide events are the cue to realign the header.
    scroll_->verticalScrollBar()->installEventFilter(this);
    pageColumn->addWidget(scroll_, 1);
    panel->body()->addWidget(page);
    // Tells the pool where the keyboard goes when the last row disappears.
    rows_.whenEmptied(empty_);
    // The section starts in the state apply() gives for an empty list: no header, no scroll area,
    // the note showing.
    header_->hide();
    scroll_->hide();
}

// Only watches: the event goes on to the base class, so the scroll bar still handles it as usual.
bool PortsSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->verticalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        alignHeader();
    }
    return QWidget::eventFilter(watched, event);
}

void PortsSection::alignHeader() {
    // The header stays above the scrolling rows; while a scroll bar narrows them, it narrows too.
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // With a bar 8 wide the header's right margin becomes 18, and it returns to 10 when the bar
    // goes. The left margin never moves, as the bar takes room on the right.
    const int right = kPortRowInset + (bar->isVisible() ? bar->width() : 0);
    header_->layout()->setContentsMargins(kPortRowInset, 4, right, 4);
}

void PortsSection::apply(const std::vector<PortRowView>& rows, const std::vector<ListeningPortInfo>& ports) {
    // Replaced before the rows are filled, since filling reads it to name the stop buttons and the
    // click handlers use it afterwards. Row i and port i must describe the same port.
    ports_ = ports;
    // The note is shown before the last rows go, so the keyboard on one lands on it; the rows
    // before the note goes, so the keyboard on it goes to the first of them.
    if (rows.empty()) {
        empty_->show();
    } else {
        header_->show();
        scroll_->show();
    }
    rows_.show(
        rows.size(),
        [this](std::size_t) {
            // Built in field order, like the project rows; the tag's text is constant, so it is
            // set here once and only shown or hidden later.
            auto* r = new Row{new ListRow(ListRow::Look::plain),
                              makeLabel({}, 12),
                              makeLabel({}, 12, Hierarchy::secondary),
                              makeLabel({}, 12),
                              makeLabel(written(DeveloperTexts::devTag), 9.5, Theme::tint(HeltorTab::developer),
                                        FontWeight::semibold),
                              makeLabel({}, 12, Hierarchy::secondary, FontWeight::regular, true),
                              makeLabel({}, 12),
                              makeLabel({}, 12, Hierarchy::secondary),
                              miniButton(written(DeveloperTexts::open)),
                              miniButton(written(DeveloperTexts::stop))};
            r->port->setFont(systemFont(12, FontWeight::semibold, FontDesign::monospaced));
            r->row->setKeyboardStop(true);
            auto* line = rowLayout(r->row, kPortRowInset, 5, 8);
            // Puts the process name and its tag into one widget, so that addPortColumns() can
            // treat them as a single column. The stretch at the end keeps the tag next to the name
            // and not at the far side.
            auto* process = new QWidget;
            auto* processLine = rowLayout(process, 0, 0, 6);
            processLine->addWidget(r->process, 0);
            processLine->addWidget(r->tag, 0);
            processLine->addStretch(1);
            auto* buttons = new QWidget;
            // Rows keep one height whether or not they offer buttons.
            buttons->setMinimumHeight(r->stop->height());
            auto* buttonLine = rowLayout(buttons, 0, 0, 6);
            buttonLine->addWidget(r->open);
            buttonLine->addWidget(r->stop);
            buttonLine->addStretch(1);
            addPortColumns(line, r->port, r->address, process, r->pid, r->project, r->user, buttons);
            // The row's index, renewed at each fill, picks the port at the moment of the press;
            // one that lies past the end of ports_ is ignored.
            connect(r->open, &QPushButton::clicked, this, [this, r] {
                if (r->index < ports_.size() && actions_.open) actions_.open(ports_[r->index].port);
            });
            connect(r->stop, &QPushButton::clicked, this, [this, r] {
                if (r->index < ports_.size() && actions_.stop) actions_.stop(AppAction::stopServer(ports_[r->index]));
            });
            listRows_->addWidget(r->row);
            return r;
        },
        [&](Row& r, std::size_t i) {
            const PortRowView& v = rows[i];
            r.index = i;
            // Places 1, 3, 5 and so on get the stripe. It is set at each fill because it depends
            // on the place and not on the port, which may have moved up or down.
            r.row->setLook(i % 2 == 1 ? ListRow::Look::stripe : ListRow::Look::plain);
            r.port->setText(v.portText);
            r.address->setText(v.address);
            // An empty name becomes a dash in the tertiary colour, so the cell reads as "nothing
            // known" and not as a fault of the drawing.
            r.process->setText(v.process.isEmpty() ? QStringLiteral("\u2014") : v.process);
            r.process->setInk(v.process.isEmpty() ? Hierarchy::tertiary : Hierarchy::primary);
            r.tag->setVisible(v.devTag);
            r.pid->setText(v.pid);
            // Here absence is an empty optional and not an empty text: a project that is present
            // but has a blank name would show as blank, without the dash.
            r.project->setText(v.project.value_or(QStringLiteral("\u2014")));
            r.project->setInk(v.project ? Hierarchy::primary : Hierarchy::tertiary);
            r.user->setText(v.user);
            r.open->setVisible(v.canOpen);
            updateAccessibleName(r.open, v.openName);
            r.stop->setVisible(v.canStop);
            // Read with what it stops: "Stop the server on port 8000…".
            if (i < ports_.size()) {
                updateAccessibleName(r.stop, QString::fromStdString(AppAction::stopServer(ports_[i]).buttonName(
                                                 written(DeveloperTexts::stop).toStdString())));
            }
            updateAccessibleName(r.row, v.accessibleLabel);
        },
        [&](std::size_t i) { return rows[i].id; });
    // Settles what the early calls above left open: with no rows the header and the list go now
    // that the note has been shown, otherwise the note goes now that the rows are in place.
    header_->setVisible(!rows.empty());
    scroll_->setVisible(!rows.empty());
    empty_->setVisible(rows.empty());
}

// ---- Agents -----------------------------------------------------------------------------------

struct AgentsSection::Row {
    // Has no index or id, unlike the rows for ports and projects, because an agent row offers
    // nothing to press.
    ListRow* row;
    TextLabel* tool;
    TextLabel* path;
    TextLabel* cpu;
    TextLabel* memory;
    TextLabel* processes;
    QWidget* widget() const { return row; }
};

AgentsSection::~AgentsSection() = default;

// Page 0 of the stack is the note, page 1 the list; apply() selects them by these numbers.
AgentsSection::AgentsSection(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* panel = new PanelBox(16);
    panel->body()->addWidget(stack_);
    root->addWidget(panel);
    stack_->addWidget(
        makeEmpty(DeveloperTexts::noAgentsSymbol, DeveloperTexts::noAgentsTitle, DeveloperTexts::noAgentsMessage));
    list_ = new RowList(platformText(QStringLiteral("Agents")));
    listRows_ = columnLayout(6);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(listRows_);
    listColumn->addStretch(1);
    stack_->addWidget(makeScroll(list_));
}

void AgentsSection::apply(const std::vector<AgentRowView>& rows) {
    stack_->setCurrentIndex(rows.empty() ? 0 : 1);
    // No function naming the items is passed here, so these rows carry no identity of their own;
    // each refill writes all of a row's texts afresh.
    rows_.show(
        rows.size(),
        [this](std::size_t) {
            auto* r = new Row{new ListRow(ListRow::Look::raised),
                              makeLabel({}, 12.5, Hierarchy::primary, FontWeight::semibold),
                              makeLabel({}, 10.5, Hierarchy::secondary),
                              column(makeLabel({}, 11.5, Hierarchy::primary, FontWeight::regular, true), 60),
                              column(makeLabel({}, 11.5, Hierarchy::primary, FontWeight::regular, true), 80),
                              column(makeLabel({}, 11.5, Hierarchy::secondary), 60)};
            auto* line = rowLayout(r->row, 10, 10, 10);
            line->addWidget(new SymbolView(DeveloperTexts::agentSymbol, 13, Theme::tint(HeltorTab::developer)));
            auto* texts = columnLayout(2);
            texts->addWidget(r->tool);
            texts->addWidget(r->path);
            line->addLayout(texts, 1);
            line->addWidget(r->cpu);
            line->addWidget(r->memory);
            line->addWidget(r->processes);
            listRows_->addWidget(r->row);
            return r;
        },
        [&](Row& r, std::size_t i) {
            const AgentRowView& v = rows[i];
            r.tool->setText(v.tool);
            r.path->setText(v.path);
            r.cpu->setText(v.cpu);
            r.memory->setText(v.memory);
            r.processes->setText(v.processes);
            updateAccessibleName(r.row, v.accessibleLabel);
        });
}

// ---- Containers -------------------------------------------------------------------------------

struct ContainersSection::Row {
    // Purely for show, like an agent row: there are no buttons, so the row needs neither an index
    // nor a place in the Tab order.
    ListRow* row;
    StatusDot* dot;
    TextLabel* name;
    TextLabel* subtitle;
    TextLabel* ports;
    TextLabel* cpu;
    TextLabel* memory;
    QWidget* widget() const { return row; }
};

namespace {

// The engine's memory text at its usual longest (used and limit, each up to four digits and a
// binary unit): its column takes that whole at the desktop's font.
int memoryColumnWidth(const QFont& font) {
    // Measured in the label's own font and rounded up, so that a fraction of a pixel does not cut
    // the text. A measure of 131.2 gives 132; one of 104 gives the least width, 120.
    const double usual = QFontMetricsF(font).horizontalAdvance(QStringLiteral("1023.9MiB / 15.62GiB"));
    return std::max(120, static_cast<int>(std::ceil(usual)));
}

}  // namespace

ContainersSection::~ContainersSection() = default;

// Three pages in a fixed order: 0 while the engine is being checked, 1 for the list, 2 for the
// empty note. apply() refers to them by number.
ContainersSection::ContainersSection(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* panel = new PanelBox(16);
    panel->body()->addWidget(stack_);
    root->addWidget(panel);

    auto* checking = new QWidget;
    auto* checkingLine = new QHBoxLayout(checking);
    checkingLine->addStretch(1);
    auto* spinner = new Spinner(16);
    spinner->setAccessibleName(written(DeveloperTexts::checkingContainers));
    checkingLine->addWidget(spinner);
    checkingLine->addWidget(makeLabel(written(DeveloperTexts::checkingContainers), 12, Hierarchy::secondary));
    checkingLine->addStretch(1);
    stack_->addWidget(checking);

    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(6);
    header_ = makeLabel({}, 10.5, Hierarchy::secondary);
    pageColumn->addWidget(header_);
    list_ = new RowList(platformText(QStringLiteral("Containers")));
    listRows_ = columnLayout(6);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(listRows_);
    listColumn->addStretch(1);
    pageColumn->addWidget(makeScroll(list_), 1);
    stack_->addWidget(page);

    // Made with blank texts, as the title and message depend on why the list is empty and come
    // with the view in apply().
    empty_ = new EmptyState(DeveloperTexts::noContainersSymbol, {}, {});
    stack_->addWidget(empty_);
}

// The first two cases return before the pool is touched, so rows from an earlier list stay behind
// the other page and are refilled when a list arrives. Only the list case reaches the code after
// the switch.
void ContainersSection::apply(const ContainersView& view) {
    switch (view.content) {
        case ContainersView::Content::checking: stack_->setCurrentIndex(0); return;
        case ContainersView::Content::empty:
            empty_->titleLabel()->setText(view.emptyTitle);
            empty_->messageLabel()->setText(view.emptyMessage);
            stack_->setCurrentIndex(2);
            return;
        case ContainersView::Content::list: break;
    }
    stack_->setCurrentIndex(1);
    header_->setText(view.header);
    rows_.show(
        view.rows.size(),
        [this](std::size_t) {
            auto* r = new Row{new ListRow(ListRow::Look::raised),
                              new StatusDot,
                              makeLabel({}, 12.5, Hierarchy::primary, FontWeight::semibold),
                              makeLabel({}, 10.5, Hierarchy::secondary),
                              makeLabel({}, 10.5, Hierarchy::secondary),
                              column(makeLabel({}, 11.5, Hierarchy::primary, FontWeight::regular, true), 60),
                              makeLabel({}, 11.5, Hierarchy::primary, FontWeight::regular, true)};
            // Done after the row is built because the width is measured in the font the label has
            // been given, which can be read only once the label exists.
            column(r->memory, memoryColumnWidth(r->memory->font()));
            auto* line = rowLayout(r->row, 10, 10, 10);
            line->addWidget(r->dot);
            auto* texts = columnLayout(2);
            texts->addWidget(r->name);
            texts->addWidget(r->subtitle);
            line->addLayout(texts, 1);
            line->addWidget(r->ports);
            line->addWidget(r->cpu);
            line->addWidget(r->memory);
            listRows_->addWidget(r->row);
            return r;
        },
        [&](Row& r, std::size_t i) {
            const ContainerRowView& v = view.rows[i];
            // The dot has no text, so the state has to reach assistive technology by way of the
            // row's accessible name, which is renewed along with it.
            r.dot->setRunning(v.running);
            r.name->setText(v.name);
            r.subtitle->setText(v.subtitle);
            r.ports->setText(v.ports);
            r.cpu->setText(v.cpu);
            r.memory->setText(v.memory);
            updateAccessibleName(r.row, v.accessibleLabel);
        });
}

}  // namespace heltor::developer
