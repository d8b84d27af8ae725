#include "Heltor/Views/Dashboard/Screens.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Heltor/App/State/AppState.h"
#include "Heltor/Views/Dashboard/CPUScreen.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"

namespace heltor {

ScreenFactory screenFactory(HeltorTab tab) {
    // A tab's screen plugs in here, one line each: `case HeltorTab::cpu: return &makeCPUScreen;`.
    switch (tab) {
        case HeltorTab::cpu: return &makeCPUScreen;
        case HeltorTab::overview:
        case HeltorTab::memory:
        case HeltorTab::disk:
        case HeltorTab::network:
        case HeltorTab::gpu:
        case HeltorTab::battery:
        case HeltorTab::developer:
        case HeltorTab::history:
        case HeltorTab::diagnosis:
        case HeltorTab::sound:
        case HeltorTab::bluetooth:
            return nullptr;
    }
    return nullptr;
}

QWidget* makeScreen(HeltorTab tab, const ScreenContext& context) {
    if (const ScreenFactory make = screenFactory(tab)) {
        if (QWidget* screen = make(context)) return screen;
    }
    return new TabStandIn(tab);
}

QWidget* makeMainWindowContent(const ScreenContext& context) { return new MainWindowStandIn(context); }

// ---- TabStandIn -------------------------------------------------------------------------------

namespace {
QString titleOf(HeltorTab tab) {
    const std::string_view raw = tab.rawValue();
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}
}  // namespace

TabStandIn::TabStandIn(HeltorTab tab, QWidget* parent) : QWidget(parent), tab_(tab) {
    setObjectName(QStringLiteral("TabStandIn"));
    setAccessibleName(titleOf(tab));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new EmptyState(tab.sfSymbol(), titleOf(tab), QString(), this));
}

void TabStandIn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::window(this));
}

// ---- MainWindowStandIn ------------------------------------------------------------------------

MainWindowStandIn::MainWindowStandIn(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), tabs_(new QTabBar(this)) {
    setObjectName(QStringLiteral("MainWindowStandIn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    tabs_->setDocumentMode(true);
    tabs_->setExpanding(false);
    for (const HeltorTab tab : HeltorTab::allCases()) tabs_->addTab(titleOf(tab));
    column->addWidget(tabs_);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_, 1);

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        const auto all = HeltorTab::allCases();
        if (index >= 0 && index < static_cast<int>(all.size())) context_.state.setSelectedTab(all[static_cast<std::size_t>(index)]);
    });
    connect(&context_.state, &AppState::selectedTabChanged, this, &MainWindowStandIn::showSelectedTab);
    showSelectedTab();
}

void MainWindowStandIn::showSelectedTab() {
    const HeltorTab tab = context_.state.selectedTab();
    const auto all = HeltorTab::allCases();
    const auto at = std::find(all.begin(), all.end(), tab) - all.begin();
    {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(static_cast<int>(at));
    }
    // The old screen goes entirely: no state of it survives a tab change. Later, since the change
    // may come from inside that screen (a button that opens another tab).
    if (screen_) {
        body_->removeWidget(screen_);
        screen_->hide();
        screen_->deleteLater();
    }
    screen_ = makeScreen(tab, context_);
    screen_->setParent(this);
    body_->addWidget(screen_);
}

}  // namespace heltor
