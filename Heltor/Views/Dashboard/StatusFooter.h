#pragma once
#include <QString>
#include <QWidget>

#include "Heltor/Views/Design/DesignButton.h"
#include "Heltor/Views/Presenters/StatusFooterPresenter.h"

namespace heltor {

class AppState;
class TextLabel;

// The footer's insight shortcut: a warning symbol and the insight's title, without chrome.
class FooterInsightButton final : public DesignButton {
    Q_OBJECT
public:
    explicit FooterInsightButton(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return title_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
};

// The one-line strip under the main window's content: whether processes were read and how many,
// the processes that could not be measured, that another Vexlor keeps the history (while it
// does), the newest insight (a click opens Diagnosis) and how often readings are taken. Follows
// the hub by itself.
class StatusFooter final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;

    explicit StatusFooter(AppState& state, QWidget* parent = nullptr);

    const StatusFooterContent& content() const { return content_; }
    TextLabel* processLabel() const { return processes_; }
    TextLabel* unmeasurableLabel() const { return unmeasurable_; }
    TextLabel* historyLabel() const { return history_; }
    FooterInsightButton* insightButton() const { return insight_; }
    TextLabel* cadenceLabel() const { return cadence_; }

private:
    void refresh();

    AppState& state_;
    StatusFooterContent content_;
    TextLabel* processes_;
    TextLabel* unmeasurable_;
    TextLabel* history_;
    FooterInsightButton* insight_;
    TextLabel* cadence_;
};

}  // namespace heltor
