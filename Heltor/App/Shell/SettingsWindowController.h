#pragma once
#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace heltor {

// The application's one Settings window: made on first open, brought to the front when it is
// already open. Its content is made at each opening and dropped when the window closes.
class SettingsWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kSide = 560;
    using ContentFactory = std::function<QWidget*()>;

    explicit SettingsWindowController(ContentFactory factory, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    void open();
    // None until first opened.
    QWidget* window() const { return window_; }
    QWidget* content() const { return content_; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    ContentFactory factory_;
    QWidget* window_ = nullptr;
    QPointer<QWidget> content_;
};

}  // namespace heltor
