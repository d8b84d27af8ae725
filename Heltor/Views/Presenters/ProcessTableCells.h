#pragma once
#include <QColor>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Heltor/Views/Presenters/AppActions.h"
#include "Heltor/Views/Presenters/ProcessRows.h"
#include "Heltor/Views/Presenters/TableCell.h"

namespace heltor {

// What every cell of one refresh of the table shares.
struct ProcessCellContext {
    HeltorTab mode = HeltorTab::cpu;
    BarScales scales;
    bool hasNetworkAttribution = false;
    bool hasGPUAttribution = false;
    bool operator==(const ProcessCellContext&) const = default;
};

// The cell of a row in a column: its text, its bar (app rows in the column of the tab's main
// figure) and, for names, the chevron and process id. The app's icon is the model's to add.
TableCell processCell(const ProcessRow& row, ProcessField column, const ProcessCellContext& context);

// What assistive technology reads of a cell: its text; a process's name with its id.
QString accessibleCellText(const ProcessRow& row, ProcessField column, const ProcessCellContext& context);

// The note a tab's table shows above it when figures of its columns are not measured here:
// processes' energy and idle wake-ups (Linux bills neither to a process), other users' disk rates
// (readable only with administrator rights). None when the tab shows every figure measured.
std::optional<QString> unmeasuredFiguresNote(HeltorTab mode, const std::vector<AppGroup>& groups,
                                             const DiskReadability& disk);

// The file "Show in Finder" reveals for an app: its bundle; for an app known by its desktop
// entry, the program its main process runs where known, else the entry. None without a bundle.
std::optional<std::string> revealedFile(const AppGroup& app);

// One entry of a row's context menu, with everything it acts on captured when the menu opened.
struct ProcessMenuEntry {
    enum class Kind { inspect, toggle, separator, reveal, copy, action };
    Kind kind = Kind::separator;
    QString text;              // as written; "&" is doubled when it becomes a menu action
    std::string value;         // toggle: the app id; reveal: the file; copy: the text
    std::optional<AppAction> action;
};

// The entries for a row, in order. `app` is the row's group in the current scan (none when it
// has gone); `userExpanded` whether the user unfolded it.
std::vector<ProcessMenuEntry> processMenuEntries(const ProcessRow& row, const AppGroup* app, bool userExpanded,
                                                 const std::function<bool(const AppGroup&)>& canQuit);

}  // namespace heltor
