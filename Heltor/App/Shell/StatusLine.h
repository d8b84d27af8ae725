#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>
#include <QImage>

#include "Heltor/Platform/DataFolderHold.h"
#include "Shared/SystemMetrics.h"

namespace heltor {

class AppState;

// One reading of the status line: the item's symbol and its value text, in the user's order.
struct StatusSegment {
    MenuBarItem item;
    std::string symbol;
    // None: the symbol alone, with no separator after it (battery time on battery power
    // without an estimate).
    std::optional<std::string> value;
    // How full the item is, 0…1, for the readings that are a share of something; drawn as the
    // tray icon's level mark.
    std::optional<double> level;
    // The value in at most four characters for the tray icon ("23", "4.1k", "67°"); none where
    // the value does not fit (a local address) or there is none.
    std::optional<std::string> shortValue;
    bool operator==(const StatusSegment&) const = default;
};

// The line of readings from the latest reading: each item of `order` that is enabled and has a
// reading. Readings that are absent, or a percentage or temperature that is no finite number,
// are left out with their separator.
std::vector<StatusSegment> statusLine(const SystemMetrics& metrics, const std::vector<MenuBarItem>& order,
                                      const std::function<bool(MenuBarItem)>& isEnabled);
std::vector<StatusSegment> statusLine(const AppState& state);

// The line as text, each symbol standing as the item's label: "CPU Usage 12%  Memory 8.1 GB".
std::string statusLineText(const std::vector<StatusSegment>& line);

// The tray item's tooltip: the status line, then, while another Vexlor keeps the history, "History
// kept by another Vexlor" (while the data folder's lock cannot be made, "History not kept: " and
// what stands in the way, its whole path), then the item's own hint, each on a line of its own.
std::string trayToolTip(const std::vector<StatusSegment>& line, bool keepsHistory = true,
                        const std::optional<LockObstacle>& historyObstacle = std::nullopt);

// A number in at most four characters: whole up to 999, then in steps of `base` with k (K for
// 1024), M, G, T: one decimal below 10 ("4.1k"), whole above ("12M").
std::string compactNumber(double value, double base = 1000);

// A tray item is one square picture that reads on light and dark panels alike, whatever the
// application's appearance: a tile in the logo's blue carrying, in white, the first segment's
// short value (its symbol when it has none) over a bar filled to its level (when it has one);
// the logo mark when the line is empty. The bar sits on whole pixels at every size.
QImage paintTrayIcon(const StatusSegment* first, int side);
// The pictures at the sizes panels ask for, 2× included.
QIcon trayIcon(const std::vector<StatusSegment>& line);

// What decides the tray picture: equal keys draw equal icons, so the icon is replaced only when
// the key changes (the level is counted in the 16 steps a 16-px bar can show).
std::string trayIconKey(const std::vector<StatusSegment>& line);

}  // namespace heltor
