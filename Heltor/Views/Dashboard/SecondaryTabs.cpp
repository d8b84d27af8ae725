#include "Heltor/Views/Dashboard/SecondaryTabs.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "Heltor/Views/Dashboard/Bluetooth/BluetoothTabView.h"
#include "Heltor/Views/Dashboard/Sound/SoundTabView.h"

namespace heltor {

namespace {
QString titleOf(HeltorTab tab) {
    const std::string_view raw = tab.rawValue();
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}
}  // namespace

QWidget* inPaddedScrollArea(QWidget* content, const QString& name) {
    auto* area = new QScrollArea;
    area->setAccessibleName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(true);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("paddedPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    column->addWidget(content);
    column->addStretch(1);
    area->setWidget(page);
    return area;
}

QWidget* makeSoundTab(const ScreenContext&) { return inPaddedScrollArea(new SoundTabView, titleOf(HeltorTab::sound)); }

QWidget* makeBluetoothTab(const ScreenContext&) {
    return inPaddedScrollArea(new BluetoothTabView, titleOf(HeltorTab::bluetooth));
}

}  // namespace heltor
