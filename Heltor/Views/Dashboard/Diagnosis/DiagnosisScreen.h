#pragma once
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Heltor/State/ScreenContext.h"
#include "Heltor/Views/Presenters/DiagnosisPresenters.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/RowPool.h"

class QScrollArea;
class QVBoxLayout;

namespace heltor {

class AppState;
class AskPanel;
class BaselinePanel;
class CachesPanel;
class Divider;
class InsightRow;
class FindingCard;
class LinkButton;

// The health report's headline: the status's symbol and colour, its title and description, and
// when it was checked.
class StatusHeader final : public QWidget {
    Q_OBJECT
public:
    explicit StatusHeader(QWidget* parent = nullptr);
    void setView(const StatusHeaderView& view);
    const StatusHeaderView& view() const { return view_; }

private:
    StatusHeaderView view_;
    bool shownOnce_ = false;
    IconTile* icon_;
    TextLabel* title_;
    TextLabel* description_;
    TextLabel* checked_;
};

// "Findings": one card per finding of the report, in its order, or a note when there is none.
class FindingsRegion final : public QWidget {
    Q_OBJECT
public:
    explicit FindingsRegion(AppState& state, QWidget* parent = nullptr);
    void setReport(const QeshHealthReport& report);
    // The cards shown, in order.
    std::span<FindingCard* const> cards() const { return cards_.rows(); }
    UnavailableNote* note() const { return note_; }
    bool showsNote() const;

private:
    AppState& state_;
    FindingsView view_;
    std::vector<QeshIssue> issues_;
    QWidget* notePanel_;
    UnavailableNote* note_;
    RowList* list_;
    RowPool<FindingCard> cards_;
};

// "Insight Log": the last insights seen, newest first, and clearing them after a confirmation.
class InsightLog final : public QWidget {
    Q_OBJECT
public:
    explicit InsightLog(AppState& state, QWidget* parent = nullptr);
    void refresh();
    void askToClear();

    LinkButton* clearButton() const { return clear_; }
    UnavailableNote* emptyNote() const { return empty_; }
    QMessageBox* confirmation() const { return confirmation_; }
    // What a clear came to, while on screen: said when the stored log stays, and why (another Vexlor
    // keeps it, or the data folder's lock cannot be made).
    QMessageBox* outcome() const { return outcome_; }
    // The ids of the insights listed, in order.
    const std::vector<std::string>& listedIDs() const { return listed_; }
    RowList* list() const { return list_; }
    // The rows shown, in order.
    std::vector<InsightRow*> shownRows() const;

private:
    AppState& state_;
    LinkButton* clear_;
    QWidget* emptyBox_;
    UnavailableNote* empty_;
    RowList* list_;
    QVBoxLayout* rowStack_;
    // A row of the log and the line above it (hidden above the first).
    struct Line {
        Divider* divider;
        InsightRow* row;
        bool first = false;
        void setVisible(bool shown);
        std::array<QWidget*, 2> widgets() const;
    };
    RowPool<Line> rows_;
    std::vector<std::string> listed_;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> outcome_;
};

// The Diagnosis tab: the health report (built every 5 s off the main thread while the screen is
// shown) with its findings and the insight log on the left; the Ask panel, the baseline and the
// developer caches on the right.
class DiagnosisScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReportInterval = 5000;  // ms between one report's arrival and the next request

    explicit DiagnosisScreen(const ScreenContext& context, QWidget* parent = nullptr);

    // Shows a report: the header and the findings.
    void showReport(const QeshHealthReport& report);
    const QeshHealthReport& report() const { return report_; }
    // A report has been asked for and has not come back yet.
    bool isAwaitingReport() const { return awaiting_; }
    // The loop runs while the screen is shown: the next request is pending or out.
    bool isReportLoopRunning() const { return running_; }

    StatusHeader* header() const { return header_; }
    FindingsRegion* findings() const { return findings_; }
    InsightLog* insightLog() const { return log_; }
    AskPanel* askPanel() const { return ask_; }
    BaselinePanel* baselinePanel() const { return baseline_; }
    CachesPanel* cachesPanel() const { return caches_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void requestReport();

    ScreenContext context_;
    QeshHealthReport report_ = QeshHealthReport::empty();
    QTimer next_;
    bool running_ = false;
    bool awaiting_ = false;
    QScrollArea* scroll_;
    StatusHeader* header_;
    FindingsRegion* findings_;
    InsightLog* log_;
    AskPanel* ask_;
    BaselinePanel* baseline_;
    CachesPanel* caches_;
};

// The Diagnosis tab's screen, inside the inspector host.
QWidget* makeDiagnosisScreen(const ScreenContext& context);

}  // namespace heltor
