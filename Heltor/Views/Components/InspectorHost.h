#pragma once
#include <QPointer>
#include <QWidget>

#include "Heltor/State/ScreenContext.h"

namespace heltor {

class AppInspector;
class SpringAnimation;

// Brings the app inspector onto a screen: the screen's whole content goes inside, and while the
// hub inspects an app (Selection::inspectedAppID) the panel lies over the trailing 340 points of
// it, full height; the content keeps its width and stays usable to the left. The panel slides in
// and out on a spring, or just appears and goes while motion is reduced. Anything may open it by
// setting the hub's inspected app (a table row: state.selection().setInspectedAppID(group.id)); its close
// button, Escape and every tab change close it.
// Opened or turned to another app on request (a tile, a button, a menu's Inspect), it takes the
// keyboard focus on its first control; following a list's selection, it leaves the focus in the
// list. Closed with the focus inside, it hands the focus back to the control that had it when it
// opened, or where that has gone, to the nearest named control of the screen.
//
//   QWidget* makeCPUScreen(const ScreenContext& context) {
//       return new InspectorHost(context, new CPUScreenContent(context));
//   }
class InspectorHost final : public QWidget {
    Q_OBJECT
public:
    InspectorHost(const ScreenContext& context, QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // The panel while an app is inspected; none once closed (also while it slides out).
    AppInspector* inspector() const;
    // The panel's share of its width shown, 0…1.
    double shownFraction() const { return shown_; }
    bool isSliding() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void takeFocus();
    void giveFocusBack();
    void dismiss();
    void slide(double from, double to);
    void place();

    ScreenContext context_;
    QWidget* content_;
    QWidget* shadow_;
    QPointer<AppInspector> panel_;
    // The screen's control that had the focus when the panel opened.
    QPointer<QWidget> opener_;
    SpringAnimation* spring_;
    double shown_ = 0;
    double slideFrom_ = 0;
    double slideTo_ = 0;
    bool closing_ = false;
};

}  // namespace heltor
