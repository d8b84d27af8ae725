#pragma once
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/History/HistoryScreenModel.h"
#include "Heltor/Views/Design/RowPool.h"

class QComboBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace heltor {

class AppState;
class Clock;
class EmptyState;
class LegendDot;
class PanelTitle;
class SegmentedControl;
class TextLabel;
class TimeSeriesChart;

// The History tab: a range of the stored minute history as a chart with its coverage, the peaks,
// the stretches at a limit and the busiest and largest apps; the range saved as CSV, or all
// stored history erased. It recomputes when the stored readings change (once a minute at most,
// the daily reload, the erase) or the range or metric does, never on a timer; a year takes
// about 20 ms. Saving runs on a worker; the save dialog, the alerts and every late result go
// with the screen.
class HistoryScreen final : public QWidget {
    Q_OBJECT
public:
    explicit HistoryScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~HistoryScreen() override;

    HistoryRange range() const { return model_->range; }
    HistoryMetric chosenMetric() const { return model_->metric; }
    void setRange(HistoryRange range);
    void setMetric(HistoryMetric metric);
    const HistoryScreenModel& model() const { return *model_; }

    // Asks where to save the range's readings (the save dialog opens in the Documents folder),
    // then saves them there and tells how it went.
    void exportCSV();
    // Asks before erasing every stored reading and the learned baseline.
    void askToErase();

    // The folder the save dialog opens in: the user's Documents folder, else the home folder.
    static QString defaultExportFolder();

    // The parts tests and the accessible tree reach.
    SegmentedControl* metricPicker() const { return metricPicker_; }
    QComboBox* rangePicker() const { return rangePicker_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* clearButton() const { return clear_; }
    TimeSeriesChart* chart() const { return chart_; }
    // While open: the save dialog, the erase question, the result alert.
    QFileDialog* saveDialog() const { return saveDialog_; }
    QMessageBox* eraseConfirmation() const { return eraseConfirmation_; }
    QMessageBox* alert() const { return alert_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    struct PeakCell {
        TextLabel* title;
        TextLabel* value;
        TextLabel* time;
    };
    struct EpisodeRow {
        QWidget* row;
        TextLabel* times;
        TextLabel* length;
        TextLabel* reasons;
        QWidget* widget() const { return row; }
    };
    struct AppRow {
        QWidget* row;
        TextLabel* name;
        TextLabel* value;
        QWidget* widget() const { return row; }
    };

    QWidget* makeControlRow();
    QWidget* makeChartPanel();
    QWidget* makePeaksPanel();
    QWidget* makeLimitPanel();
    QWidget* makeAppsPanel();

    void recompute();
    void apply();
    void applyChart();
    void applyApps();
    void updateButtonIcons();
    void save(const QString& path, HistoryRange range);
    void erase();
    void showAlert(const QString& title, const QString& message);

    AppState& state_;
    std::shared_ptr<const Clock> clock_;
    // Shared with a save in flight, which reads its readings on the worker.
    std::shared_ptr<const HistoryScreenModel> model_;

    SegmentedControl* metricPicker_ = nullptr;
    QComboBox* rangePicker_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* clear_ = nullptr;

    PanelTitle* chartTitle_ = nullptr;
    TextLabel* coverage_ = nullptr;
    QStackedWidget* chartStack_ = nullptr;
    TimeSeriesChart* chart_ = nullptr;
    QWidget* legendRow_ = nullptr;
    RowPool<LegendDot> legend_;
    EmptyState* notEnough_ = nullptr;

    std::vector<PeakCell> peaks_;
    TextLabel* episodeCount_ = nullptr;
    QVBoxLayout* episodeList_ = nullptr;
    RowPool<EpisodeRow> episodes_;
    TextLabel* noEpisodes_ = nullptr;

    TextLabel* noApps_ = nullptr;
    QWidget* appColumns_ = nullptr;
    QVBoxLayout* cpuList_ = nullptr;
    QVBoxLayout* memoryList_ = nullptr;
    RowPool<AppRow> cpuRows_;
    RowPool<AppRow> memoryRows_;
    TextLabel* appsNote_ = nullptr;

    QPointer<QFileDialog> saveDialog_;
    QPointer<QMessageBox> eraseConfirmation_;
    QPointer<QMessageBox> alert_;
};

QWidget* makeHistoryScreen(const ScreenContext& context);

}  // namespace heltor
