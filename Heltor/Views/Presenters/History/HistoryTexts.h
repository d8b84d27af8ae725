#pragma once

// The History screen's fixed texts and symbols, as shown. The texts that change with the
// readings come from the screen's model (HistoryScreenModel.h).
namespace heltor::HistoryTexts {

// Control row.
inline constexpr const char* rangePickerTitle = "Range";
inline constexpr const char* exportButton = "Export CSV\u2026";
inline constexpr const char* exportSymbol = "square.and.arrow.up";
inline constexpr const char* clearButton = "Clear\u2026";
// Said for a press on either button while it cannot act (it keeps the focus it had).
inline constexpr const char* exportHeld = "No readings in this range";
inline constexpr const char* clearHeld = "No stored history";

// Chart panel with fewer than two readings.
inline constexpr const char* notEnoughHistorySymbol = "clock";
inline constexpr const char* notEnoughHistoryTitle = "Not enough history yet";

// Peaks panel.
inline constexpr const char* peaksTitle = "Peaks";
inline constexpr const char* peaksSymbol = "arrow.up.to.line";  // the History tab's tint
inline constexpr const char* peaksNote =
    "Each reading is one sample a minute (hourly averages after 30 days), so short spikes between samples are "
    "not captured.";

// At a Limit panel (tinted with the theme's caution colour).
inline constexpr const char* atALimitTitle = "At a Limit";
inline constexpr const char* atALimitSymbol = "exclamationmark.triangle";
inline constexpr const char* atALimitEmpty = "No reading in this range reached 90% CPU or 90% memory.";

// Apps in This Range panel.
inline constexpr const char* appsTitle = "Apps in This Range";
inline constexpr const char* appsSymbol = "list.bullet";  // the History tab's tint
inline constexpr const char* appsEmpty = "No app readings stored for this range.";
inline constexpr const char* averageCPUHeading = "Average CPU";
inline constexpr const char* peakMemoryHeading = "Peak memory";
inline constexpr const char* appsNote =
    "Vexlor records the ten busiest and ten largest apps each minute, so averages count only minutes in which an "
    "app was among them.";

// Erase confirmation.
inline constexpr const char* eraseTitle = "Erase all stored history?";
inline constexpr const char* eraseAction = "Erase History";
// As written; the screen shows it through platformText.
inline constexpr const char* eraseMessage =
    "This removes every stored reading and the learned baseline from this Mac. It cannot be undone.";
// The alert after an erase that left a file behind: presentEraseFailure (HistoryErase.h).

// Export result alert; its message is HistoryExport::Result::message.
inline constexpr const char* exportAlertTitle = "Export";
inline constexpr const char* exportAlertButton = "OK";

}  // namespace heltor::HistoryTexts
