#include "Heltor/Views/Settings/SettingsForm.h"

#include <QCheckBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Design/ControlHold.h"
#include "Heltor/Views/Design/FocusRing.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Symbols.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Presenters/ShownText.h"

namespace heltor {

namespace {

constexpr int kRowHorizontalMargin = 12;
constexpr int kRowVerticalMargin = 7;
constexpr int kRowMinimumHeight = 34;
// The symbol icons kept for reuse: the window's few symbols in each appearance's colours.
constexpr qsizetype kKeptIcons = 64;

// Button texts take "&" as a mnemonic mark: a written "&" is doubled.
QString buttonText(const QString& text) {
    QString t = text;
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

QIcon symbolIcon(std::string_view name, const QColor& color, double size) {
    if (name.empty() || !Symbols::exists(name)) return {};
    // Qt keeps the pixmaps an icon is drawn at in its pixmap cache under the icon's own key: an
    // icon made afresh at every opening of Settings would leave new entries there each time.
    static QHash<QString, QIcon> made;
    const QString key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QLatin1Char('/') +
                        QString::number(color.rgba(), 16) + QLatin1Char('/') + QString::number(size);
    if (const auto it = made.constFind(key); it != made.cend()) return *it;
    if (made.size() >= kKeptIcons) made.clear();
    const double scale = 2;
    QPixmap pixmap(QSize(pixelsUp(size * scale), pixelsUp(size * scale)));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    Symbols::paint(p, name, QRectF(0, 0, size * scale, size * scale), color);
    p.end();
    pixmap.setDevicePixelRatio(scale);
    const QIcon icon(pixmap);
    made.insert(key, icon);
    return icon;
}

// ---- Controls --------------------------------------------------------------------------------------

void FormCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    p.drawControl(QStyle::CE_CheckBox, option);
    const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const QColor row = Theme::panel(this);
    QColor edge = legibleOver(Theme::foreground(this, Hierarchy::tertiary), row, 3.0);
    if (!isEnabled()) edge = opaqueOver(withOpacity(edge, 0.5), row);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(0, 0, -1, -1));
}

OutcomeToggle::OutcomeToggle(const QString& text, QWidget* parent) : FormCheckBox(text, parent) {
    // A toggle by assistive technology sets the state without a click: set back, and asked for.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        {
            const QSignalBlocker block(this);
            setChecked(!on);
        }
        emit asked(on);
    });
}

void OutcomeToggle::nextCheckState() { emit asked(!isChecked()); }

namespace {

template <class Box>
Box* setUpToggle(Box* toggle, const QString& label) {
    toggle->setFont(systemFont(13));
    toggle->setAccessibleName(label);
    return toggle;
}

}  // namespace

QCheckBox* makeToggle(const QString& label, QWidget* parent) {
    return setUpToggle(new FormCheckBox(buttonText(label), parent), label);
}

OutcomeToggle* makeOutcomeToggle(const QString& label, QWidget* parent) {
    return setUpToggle(new OutcomeToggle(buttonText(label), parent), label);
}

SegmentedPicker* makeSegmentedPicker(const QString& label, const QStringList& segments, QWidget* parent) {
    auto* picker = new SegmentedPicker(segments, parent);
    picker->setAccessibleName(label);
    return picker;
}

FormSlider::FormSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    installDesignAccessibility();
    // Never focused by the wheel itself.
    setFocusPolicy(Qt::StrongFocus);
}

void FormSlider::setValueText(const QString& text) {
    if (text == valueText_) return;
    valueText_ = text;
    announceValueChange(this);
}

void FormSlider::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QSlider::wheelEvent(event);
}

FormSlider* makeSlider(const QString& label, int minimum, int maximum, int step, const QString& hint, QWidget* parent) {
    auto* slider = new FormSlider(parent);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(step);
    slider->setPageStep(step);
    slider->setAccessibleName(label);
    slider->setAccessibleDescription(hint);
    return slider;
}

namespace {

QPushButton* setUpButton(QPushButton* button, const QString& text, bool small) {
    button->setText(buttonText(text));
    button->setFont(systemFont(small ? 11 : 13));
    button->setAccessibleName(text);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A button whose title (and symbol) is drawn in an ink of its own, taken at each paint so it
// follows the appearance. Only the title's option gets the ink: the style caches a button's drawn
// face under its palette's key, and a palette of the button's own would be a new key at every
// opening of the window, so that cache would grow each time. The face (and the focus ring) is the
// style's button without its title.
class InkedTitleButton final : public QPushButton {
public:
    using Ink = QColor (*)(const QWidget*);
    InkedTitleButton(Ink ink, std::string_view symbol, QWidget* parent)
        : QPushButton(parent), ink_(ink), symbol_(symbol) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        QStyleOptionButton face = option;
        face.text.clear();
        face.icon = QIcon();
        p.drawControl(QStyle::CE_PushButton, face);
        QStyleOptionButton title = option;
        title.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        const QColor ink = ink_(this);
        title.palette.setColor(QPalette::ButtonText, ink);
        if (!title.icon.isNull()) title.icon = symbolIcon(symbol_, ink, 13);
        p.drawControl(QStyle::CE_PushButtonLabel, title);
    }

private:
    Ink ink_;
    std::string symbol_;
};

QColor criticalInk(const QWidget*) { return Theme::critical(); }

// The accent of the palette it paints with, moved as little as it takes to read 4.5:1 on the row
// under it.
QColor legibleAccent(const QWidget* button) { return legibleOver(Theme::accent(button), Theme::panel(button)); }

}  // namespace

QPushButton* makeButton(const QString& text, bool small, QWidget* parent) {
    return setUpButton(new QPushButton(parent), text, small);
}

QPushButton* makeCriticalButton(const QString& text, bool small, QWidget* parent) {
    return setUpButton(new InkedTitleButton(criticalInk, {}, parent), text, small);
}

QPushButton* makeBorderlessButton(const QString& text, std::string_view symbol, QWidget* parent) {
    auto* button = new InkedTitleButton(legibleAccent, symbol, parent);
    button->setText(buttonText(text));
    button->setFlat(true);
    button->setFont(systemFont(13));
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The icon made here gives the button its size; the one drawn is made in the colour of the moment.
    if (const QIcon icon = symbolIcon(symbol, Theme::accent(button), 13); !icon.isNull()) {
        button->setIcon(icon);
        button->setIconSize(QSize(13, 13));
    }
    return button;
}

ChevronButton::ChevronButton(bool up, QSize size, QWidget* parent) : DesignButton(parent), up_(up), size_(size) {
    installDesignAccessibility();
    setFixedSize(size);
}

void ChevronButton::setAccessibleValue(const QString& value) {
    // Told by the description its owner sets with it, which says the value too: a button has no
    // value of its own to change, so this would be a second description change.
    value_ = value;
}

bool ChevronButton::pressAccessibly() {
    if (!acts(this)) return false;
    click();
    return true;
}

void ChevronButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The stepper's small pair draws the chevron as at 9 points, a list row's as at 12.
    const double side = std::min(Symbols::boxForFontSize(height() < 18 ? 9 : 12), static_cast<double>(height()));
    const QRectF box(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    QColor ink = Theme::foreground(this, isEnabled() ? Hierarchy::primary : Hierarchy::tertiary);
    if (isDown()) ink = withOpacity(ink, 0.6);
    Symbols::paint(p, up_ ? "chevron.up" : "chevron.down", box, ink);
    if (showsFocusRing(this)) paintFocusRing(p, QRectF(rect()).adjusted(2, 1, -2, -1), 3, this);
}

ChevronButton* makeChevronButton(bool up, const QString& label, QSize size, QWidget* parent) {
    auto* button = new ChevronButton(up, size, parent);
    button->setAccessibleName(label);
    return button;
}

TextLabel* makeText(const QString& text, double size, const Ink& ink, FontWeight weight, int lines, QWidget* parent) {
    auto* label = makeTextLabel(text, systemFont(size, weight), ink, parent);
    label->setMaximumLines(lines);
    label->setAccessibleName(text);
    if (lines != 1) label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

TextLabel* makeCaption(const QString& text, const Ink& ink, QWidget* parent) {
    return makeText(text, 11, ink, FontWeight::regular, 0, parent);
}

QLabel* makeSelectableText(const QString& text, int lines, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(systemFont(11, FontWeight::regular, FontDesign::monospaced));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (lines > 0) label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines + 2);
    label->setAccessibleName(text);
    return label;
}

// ---- Layout ------------------------------------------------------------------------------------------

QHBoxLayout* rowLayout(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowHorizontalMargin, kRowVerticalMargin, kRowHorizontalMargin, kRowVerticalMargin);
    layout->setSpacing(8);
    // A strut rather than a minimum height: a taller content still gets its room.
    layout->addStrut(kRowMinimumHeight - 2 * kRowVerticalMargin);
    return layout;
}

FormBox::FormBox(QWidget* parent) : QWidget(parent) {
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
}

void FormBox::addRow(QWidget* row) { rows_->addWidget(row); }

void FormBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanelSurface(p, QRectF(rect()), this);
    // A hairline under every shown row but the last, indented like the rows' content.
    QWidget* last = nullptr;
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* w = rows_->itemAt(i)->widget();
        if (w && w->isVisible()) last = w;
    }
    p.setPen(QPen(Theme::hairline(this), 1));
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* w = rows_->itemAt(i)->widget();
        if (!w || !w->isVisible() || w == last) continue;
        const double y = w->geometry().bottom() + 0.5;
        p.drawLine(QPointF(kRowHorizontalMargin, y), QPointF(width() - kRowHorizontalMargin, y));
    }
}

FormSection::FormSection(const QString& title, std::string_view symbol, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!title.isEmpty()) {
        auto* header = new QWidget(this);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(5);
        if (!symbol.empty() && Symbols::exists(symbol)) row->addWidget(new SymbolView(symbol, 12, Hierarchy::secondary, header));
        row->addWidget(makeText(title, 12, Hierarchy::secondary, FontWeight::semibold, 1, header), 1);
        column->addWidget(header);
    }
    box_ = new FormBox(this);
    column->addWidget(box_);
}

QWidget* FormSection::addRow(QWidget* content) {
    auto* row = new QWidget(box_);
    rowLayout(row)->addWidget(content, 1);
    box_->addRow(row);
    return row;
}

QWidget* FormSection::addLabeledRow(const QString& label, QWidget* trailing, bool expanding) {
    auto* row = new QWidget(box_);
    auto* layout = rowLayout(row);
    layout->addWidget(makeText(label, 13, Hierarchy::primary, FontWeight::regular, 1, row), 0, Qt::AlignVCenter);
    if (expanding) {
        layout->addSpacing(12);
        layout->addWidget(trailing, 1, Qt::AlignVCenter);
    } else {
        layout->addStretch(1);
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    box_->addRow(row);
    return row;
}

QWidget* FormSection::addWidgetsRow(std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget(box_);
    auto* layout = rowLayout(row);
    for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    box_->addRow(row);
    return row;
}

void FormSection::setFooter(const QString& text) {
    if (!footer_) {
        footer_ = makeCaption(text, Hierarchy::secondary, this);
        footer_->setContentsMargins(4, 0, 4, 0);
        layout()->addWidget(footer_);
    }
    footer_->setText(text);
}

FormPage::FormPage(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new QWidget;
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(20, 16, 20, 20);
    layout_->setSpacing(18);
    setWidget(column_);
    viewport()->setAutoFillBackground(false);
    column_->setAutoFillBackground(false);
}

FormSection* FormPage::addSection(const QString& title, std::string_view symbol) {
    auto* section = new FormSection(title, symbol, column_);
    layout_->addWidget(section);
    return section;
}

void FormPage::addStretch() { layout_->addStretch(1); }

}  // namespace heltor
