#pragma once
#include <QWidget>

#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/DiskPresenter.h"
#include "Heltor/Views/Dashboard/MetricScreen.h"

namespace heltor {

class FigureElement;
class LegendDot;
class Meter;
class TextLabel;

// The side panel of the Disk tab: how full the startup disk is.
class StartupDiskPanel final : public QWidget {
    Q_OBJECT
public:
    explicit StartupDiskPanel(QWidget* parent = nullptr);
    void setContent(const StartupDiskContent& content);
    Meter* meter() const { return meter_; }
    // "Used", "Available" and "Full", each read as one element with its figure as the value.
    FigureElement* used() const { return used_.element; }
    FigureElement* available() const { return available_.element; }
    FigureElement* full() const { return full_.element; }
    // What "Available" and the total leave out, under the figures.
    TextLabel* note() const { return note_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    struct Column {
        FigureElement* element = nullptr;
        TextLabel* figure = nullptr;
    };
    static Column makeColumn(QWidget* label, const QString& name, Qt::Alignment alignment);

    Meter* meter_;
    LegendDot* availableDot_ = nullptr;
    Column used_;
    Column available_;
    Column full_;
    TextLabel* note_;
};

// The Disk tab: the startup disk's free space, the read and write rates now and lately, how full
// the disk is, today's totals and the app writing the most, above the app table sorted by writes.
// Its side panel: StartupDiskPanel.
const MetricScreenDescription& diskScreen();

QWidget* makeDiskScreen(const ScreenContext& context);

}  // namespace heltor
