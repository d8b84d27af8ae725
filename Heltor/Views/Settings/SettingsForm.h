#pragma once
#include <QCheckBox>
#include <QIcon>
#include <QScrollArea>
#include <QSlider>
#include <QStringList>
#include <QWidget>

#include <string_view>

#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/DesignButton.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "Heltor/Views/Design/Typography.h"
#include "Heltor/Views/Presenters/ShownText.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The grouped forms of the Settings window: titled sections of rows on the panel surface, with
// caption footers, and the controls the panes put in them. Each kind of control is made in one
// place here, so a pane never styles one itself.
namespace heltor {

// A symbol drawn in one colour as an icon of `size` points; none for an unknown name. Equal
// arguments give the same icon (a few dozen are kept), so the pixmaps Qt caches for it are reused.
QIcon symbolIcon(std::string_view name, const QColor& color, double size);

// ---- Controls ------------------------------------------------------------------------------------

// A choice among a few, shown as segments. Panes use only currentIndex, setCurrentIndex and
// the activated signal. It takes no wheel: a wheel passing over it scrolls the pane.
using SegmentedPicker = SegmentedControl;

// A borderless button showing a chevron, up or down: the symbol in the label colour, and in the
// tertiary one while disabled, so a move or step that cannot be made looks so.
class ChevronButton final : public DesignButton, public AccessibleContent {
    Q_OBJECT
public:
    ChevronButton(bool up, QSize size, QWidget* parent = nullptr);
    bool pointsUp() const { return up_; }
    // Read as the button's value (the figure a stepper's buttons change); none by default. Untold:
    // the description set with it tells the change.
    void setAccessibleValue(const QString& value);

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleValueText() const override { return value_; }
    bool pressAccessibly() override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool up_;
    QSize size_;
    QString value_;
};

// A slider over whole percents. A wheel passing over it on its way down a pane does not move it:
// it takes the wheel only once the user has given it focus (a click or Tab), as desktop settings
// do. Assistive technology reads its value as the text set here ("80 percent").
class FormSlider final : public QSlider, public PercentSlider {
    Q_OBJECT
public:
    explicit FormSlider(QWidget* parent = nullptr);
    void setValueText(const QString& text);
    QString percentValueText() const override { return valueText_; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QString valueText_;
};

// A check box whose box is outlined so it stands out from the row it lies on (3:1, as a control's
// edge must) in both appearances: the style's own outline, a shade of the window colour, all but
// vanishes on a dark row. Drawn over the style's box, which keeps its fill and mark; the style's
// focus ring goes around the box, clear of this outline.
class FormCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A switch that shows what a change came to, not the click: a click, Space or assistive
// technology's press or toggle asks for the other state (`asked`) and leaves the box as it is.
// The pane checks it once the change is made (the login item written, notifications allowed), so
// the one state a screen reader is told is the one that holds, and a refused change tells none.
class OutcomeToggle final : public FormCheckBox {
    Q_OBJECT
public:
    explicit OutcomeToggle(const QString& text, QWidget* parent = nullptr);

signals:
    void asked(bool on);

protected:
    void nextCheckState() override;
};

// A switch with its label; the label is its accessible name. Panes apply a change from its
// toggled signal, so a change by pointer, keyboard or assistive technology counts alike, and set it
// from the stored value with its signals blocked.
QCheckBox* makeToggle(const QString& label, QWidget* parent = nullptr);
// The same for a setting the desktop decides (OutcomeToggle): panes apply a change from `asked`.
OutcomeToggle* makeOutcomeToggle(const QString& label, QWidget* parent = nullptr);
// Segments named by the texts; `label` is its accessible name. Nothing chosen at first.
SegmentedPicker* makeSegmentedPicker(const QString& label, const QStringList& segments, QWidget* parent = nullptr);
// A slider over whole percents in steps; its accessible name and hint as given. It takes the
// wheel only while it has keyboard focus; until then a wheel over it scrolls the pane.
FormSlider* makeSlider(const QString& label, int minimum, int maximum, int step, const QString& hint,
                    QWidget* parent = nullptr);
// A button with a bezel, at the small or the regular control size.
QPushButton* makeButton(const QString& text, bool small = true, QWidget* parent = nullptr);
// The same, its title in the critical colour (a destructive action).
QPushButton* makeCriticalButton(const QString& text, bool small = true, QWidget* parent = nullptr);
// A button that is only its text (and an optional symbol), in the accent colour of the appearance
// it is drawn in, kept legible (4.5:1) on the row under it.
QPushButton* makeBorderlessButton(const QString& text, std::string_view symbol = {}, QWidget* parent = nullptr);
// A borderless chevron, up or down, of the given size; `label` is its accessible name.
ChevronButton* makeChevronButton(bool up, const QString& label, QSize size, QWidget* parent = nullptr);
// Text in the given style: plain text, wrapping when `lines` is 0.
TextLabel* makeText(const QString& text, double size, const Ink& ink = Hierarchy::primary,
                    FontWeight weight = FontWeight::regular, int lines = 1, QWidget* parent = nullptr);
// A caption (11 points) that wraps: footers, hints, error and warning lines.
TextLabel* makeCaption(const QString& text, const Ink& ink = Hierarchy::secondary, QWidget* parent = nullptr);
// Plain text the user can select and copy, in the monospaced caption font, wrapping onto at most
// `lines` lines (0: as many as needed).
QLabel* makeSelectableText(const QString& text, int lines, QWidget* parent = nullptr);

// ---- Layout ----------------------------------------------------------------------------------------

// The panel surface holding a section's rows, with hairlines between them.
class FormBox : public QWidget {
    Q_OBJECT
public:
    explicit FormBox(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    QVBoxLayout* rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* rows_;
};

// A titled group of rows with an optional footer.
class FormSection : public QWidget {
    Q_OBJECT
public:
    // An empty title shows no header; a symbol is drawn before the title.
    explicit FormSection(const QString& title = {}, std::string_view symbol = {}, QWidget* parent = nullptr);

    // A row of its own widget.
    QWidget* addRow(QWidget* content);
    // The label at the leading edge and `trailing` at the trailing one; an expanding trailing
    // widget takes all the room after the label.
    QWidget* addLabeledRow(const QString& label, QWidget* trailing, bool expanding = false);
    // Widgets side by side, then space.
    QWidget* addWidgetsRow(std::initializer_list<QWidget*> widgets);
    void setFooter(const QString& text);
    TextLabel* footer() const { return footer_; }
    FormBox* box() const { return box_; }

private:
    FormBox* box_;
    TextLabel* footer_ = nullptr;
};

// A pane: sections top to bottom in a scrolling column, padded.
class FormPage : public QScrollArea {
    Q_OBJECT
public:
    explicit FormPage(QWidget* parent = nullptr);
    FormSection* addSection(const QString& title = {}, std::string_view symbol = {});
    void addStretch();

private:
    QWidget* column_;
    QVBoxLayout* layout_;
};

// A row's horizontal layout with the form's margins.
QHBoxLayout* rowLayout(QWidget* row);

}  // namespace heltor
