#pragma once
#include <optional>
#include <string>

#include <QObject>

#include "Heltor/Platform/LoginItem.h"

namespace heltor {

// The General pane's hold on the login item: every read and change runs on the login item's
// worker (it reads and writes a file), and its result comes back to the main thread while this
// object lives. A change is followed by a fresh read, so the status is always the desktop's.
class LoginItemController final : public QObject {
    Q_OBJECT
public:
    explicit LoginItemController(LoginItem item, QObject* parent = nullptr);

    // Reads the status again.
    void refresh();
    // Registers or unregisters the item, then reads the status. The reason of a failure stays
    // until a later change succeeds.
    void setRegistered(bool on);

    // None until the first read has come back.
    std::optional<LoginItemStatus> status() const { return status_; }
    const std::optional<std::string>& lastError() const { return error_; }
    // A read or change is under way.
    bool isBusy() const { return pending_ > 0; }

signals:
    void changed();

private:
    LoginItem item_;
    std::optional<LoginItemStatus> status_;
    std::optional<std::string> error_;
    int pending_ = 0;
};

}  // namespace heltor
