#pragma once
#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

namespace heltor {

class BusDispatcher;
class BusNameWatcher;

// Whether a screen reader runs in the session, as AT-SPI says it on the session bus: the
// properties ScreenReaderEnabled and IsEnabled of org.a11y.Status, served by org.a11y.Bus at
// /org/a11y/bus. Either counts: a desktop that starts its screen reader sets the first, and the
// screen reader sets the second as it starts where nothing set the first (Orca does); toolkits
// show their trees on either, so the two go together with what a reader can reach.
//
// Follows the changes (PropertiesChanged, believed only from the service's current owner) and
// the service coming and going (no owner: no screen reader; the service is never started to be
// asked). Nothing waits on the bus; the main thread's event loop serves the connection. Without a
// session bus it says no, once. Used on the main thread.
class ScreenReaderStatus final : public QObject {
    Q_OBJECT

public:
    // The session bus, or the bus at `busAddress` (tests); an empty address asks no bus.
    explicit ScreenReaderStatus(std::optional<std::string> busAddress = std::nullopt, QObject* parent = nullptr);
    ~ScreenReaderStatus() override;
    ScreenReaderStatus(const ScreenReaderStatus&) = delete;
    ScreenReaderStatus& operator=(const ScreenReaderStatus&) = delete;

    // Whether a screen reader runs, as last heard; false until the first answer.
    bool runs() const { return runs_; }
    // Whether the first answer came in (the service's properties, or that nobody serves them).
    bool answered() const { return answered_; }

signals:
    // The answer changed (also the first answer when it is yes).
    void changed(bool runs);

private:
    void ownerChanged(const std::string& owner);
    void askProperties();
    void set(bool screenReader, bool enabled);
    void answer(bool runs);
    void disconnectBus();
    static int onProperties(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int onPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error* error);

    sd_bus* bus_ = nullptr;
    BusDispatcher* dispatcher_ = nullptr;
    std::unique_ptr<BusNameWatcher> watcher_;
    sd_bus_slot* ask_ = nullptr;
    bool screenReader_ = false;
    bool enabled_ = false;
    bool runs_ = false;
    bool answered_ = false;
};

}  // namespace heltor
