#pragma once
#include <QWidget>

namespace heltor {

// Where one screen of a window is shown (the main window's selected tab): a focused control on it
// that is disabled (a button whose work empties the screen) hands the focus to the nearest named
// stop on the same screen, never on to the next in the window's chain, which may be the strip's
// first tab or a filler. (One that is hidden does so wherever it is: FocusOrder.h.)
class FocusScope final : public QWidget {
    Q_OBJECT
public:
    explicit FocusScope(QWidget* parent = nullptr);

protected:
    // Qt asks here, through the parents of the control, when the window's focused control is
    // disabled (or hidden), as well as for Tab that nothing took on the way.
    bool focusNextPrevChild(bool next) override;
};

}  // namespace heltor
