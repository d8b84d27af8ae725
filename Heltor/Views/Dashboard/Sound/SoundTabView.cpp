#include "Heltor/Views/Dashboard/Sound/SoundTabView.h"

#include <QBoxLayout>
#include <QSignalBlocker>

#include "Heltor/Platform/Background.h"
#include "Heltor/Views/Dashboard/Sound/VolumeSlider.h"
#include "Heltor/Views/Components/TabCard.h"
#include "Heltor/Views/Design/Accessibility.h"
#include "Heltor/Views/Design/RowPool.h"
#include "Heltor/Views/Design/Controls.h"
#include "Heltor/Views/Design/Panels.h"
#include "Heltor/Views/Design/Theme.h"
#include "Heltor/Views/Design/Typography.h"

namespace heltor {

namespace {

QColor soundTint() { return Theme::tint(HeltorTab::sound); }

// The sound server is asked from one worker for the whole application: a thread made per
// reading cost more than the reading itself (2.6 ms against 1.0 ms of CPU), and one queue keeps
// the calls of every view in order.
SerialExecutor& audioWorker() { return Background::applicationWorker("vexlor-audio"); }

}  // namespace

SoundTabView::SoundTabView(Sources sources, QWidget* parent) : QWidget(parent), sources_(std::move(sources)) {
    setObjectName(QStringLiteral("SoundTabView"));
    setAccessibleName(QStringLiteral("Sound"));
    pollTimer_.setSingleShot(true);
    pollTimer_.setInterval(sources_.pollInterval);
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        pollDue_ = true;
        sendNext();
    });
    build();
    presentation_ = presentSound(snapshot_);
    apply(presentation_);
}

void SoundTabView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // The output card.
    auto* card = new TabCard(15, 0.045, QAccessible::Grouping, this);
    card->setAccessibleName(SoundTabTexts::outputTitle());
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(18, 18, 18, 18);
    cardColumn->setSpacing(14);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new SymbolView("speaker.wave.2.fill", 14, soundTint(), card));
    titleRow->addWidget(makeTextLabel(SoundTabTexts::outputTitle(),
                                      systemFont(14, FontWeight::semibold, FontDesign::rounded), soundTint(), card));
    titleRow->addStretch(1);
    cardColumn->addLayout(titleRow);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    controls->addWidget(new SymbolView("speaker.fill", 13, Hierarchy::secondary, card));
    slider_ = new VolumeSlider(soundTint(), card);
    slider_->setAccessibleName(SoundTabTexts::sliderName());
    controls->addWidget(slider_, 1);
    // Where the volume can't be set, a busy indicator stands where the slider would be.
    auto* spinnerBox = new QWidget(card);
    auto* spinnerRow = new QHBoxLayout(spinnerBox);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinner_ = new Spinner(16, spinnerBox);
    spinner_->setAccessibleName(SoundTabTexts::sliderName());
    spinnerRow->addWidget(spinner_);
    spinnerRow->addStretch(1);
    controls->addWidget(spinnerBox, 1);
    volume_ = makeTextLabel(QString(),
                            withMonospacedDigits(systemFont(12, FontWeight::semibold, FontDesign::monospaced)),
                            Hierarchy::primary, card);
    volume_->setFixedWidth(42);
    volume_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    controls->addWidget(volume_);
    cardColumn->addLayout(controls);
    device_ = makeTextLabel(QString(), systemFont(11, FontWeight::medium), Hierarchy::secondary, card);
    cardColumn->addWidget(device_);
    column->addWidget(card);

    // The apps playing.
    auto* section = new QVBoxLayout;
    section->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(makeTextLabel(SoundTabTexts::listTitle(),
                                    systemFont(14, FontWeight::semibold, FontDesign::rounded), Hierarchy::primary,
                                    this));
    header->addStretch(1);
    count_ = makeTextLabel(QString(), systemFont(10, FontWeight::medium, FontDesign::monospaced), Hierarchy::secondary,
                           this);
    count_->setAccessibleDescription(SoundTabTexts::listTitle());
    header->addWidget(count_);
    section->addLayout(header);
    empty_ = new EmptyState("waveform", SoundTabTexts::emptyTitle(), SoundTabTexts::emptyMessage(), this);
    empty_->setMinimumHeight(170);
    empty_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    section->addWidget(empty_);
    list_ = new RowList(SoundTabTexts::listTitle(), this);
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    section->addWidget(list_);
    column->addLayout(section);

    auto* footnote = makeTextLabel(SoundTabTexts::footnote(), systemFont(10), Hierarchy::secondary, this);
    footnote->setMaximumLines(0);
    column->addWidget(footnote);
    // Content stays at the top however tall the space the window gives.
    column->addStretch(1);

    connect(slider_, &QSlider::valueChanged, this, &SoundTabView::volumeChosen);
    // Let go without a move: the knob shows the output again (another app may have changed it).
    // With a call out, its reading will.
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (!busy_) showSliderValue();
    });
}

void SoundTabView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (polling_) return;
    // On screen: read at once, then every interval.
    polling_ = true;
    pollDue_ = true;
    sendNext();
}

void SoundTabView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    polling_ = false;
    pollDue_ = false;
    pollTimer_.stop();
}

void SoundTabView::volumeChosen(int position) {
    // Only the user's moves get here: readings move the slider with its signals blocked. A drag
    // reports many positions; while a call is out only the newest waits, so the server follows
    // the drag without a backlog and never ends on an older position.
    pendingVolume_ = static_cast<float>(position) / VolumeSlider::kRange;
    sendNext();
}

void SoundTabView::sendNext() {
    if (busy_) return;
    if (pendingVolume_) {
        const float value = *pendingVolume_;
        pendingVolume_.reset();
        busy_ = true;
        Background::run(
            this, audioWorker(),
            [read = sources_.read, set = sources_.setOutputVolume, value] {
                VolumeResult result;
                result.accepted = set(value);
                if (result.accepted) result.snapshot = read();
                return result;
            },
            [this](VolumeResult result) {
                busy_ = false;
                if (result.accepted) {
                    readingArrived(std::move(result.snapshot));
                } else {
                    showSliderValue();  // refused: back to what the output has
                }
                sendNext();
            });
        return;
    }
    if (pollDue_ && polling_) {
        pollDue_ = false;
        busy_ = true;
        Background::run(this, audioWorker(), [read = sources_.read] { return read(); },
                        [this](AudioOutputSnapshot snapshot) {
                            busy_ = false;
                            readingArrived(std::move(snapshot));
                            if (polling_) pollTimer_.start();
                            sendNext();
                        });
    }
}

void SoundTabView::readingArrived(AudioOutputSnapshot snapshot) {
    snapshot_ = std::move(snapshot);
    SoundTabPresentation p = presentSound(snapshot_);
    if (p == presentation_) {
        showSliderValue();
        return;
    }
    presentation_ = std::move(p);
    apply(presentation_);
}

void SoundTabView::apply(const SoundTabPresentation& p) {
    device_->setText(p.deviceName);
    volume_->setText(p.volumeText);
    slider_->setVisible(p.showsSlider);
    spinner_->parentWidget()->setVisible(!p.showsSlider);
    showSliderValue();
    count_->setText(p.countText);
    updateRows(p.rows);
}

void SoundTabView::showSliderValue() {
    // The user's hand wins: not while the knob is held, nor while a newer position waits to be
    // sent; and setting it here is no user's choice, so nothing is sent back.
    if (!presentation_.showsSlider || slider_->isSliderDown() || pendingVolume_) return;
    const QSignalBlocker quiet(slider_);
    slider_->setFraction(presentation_.sliderValue);
}

void SoundTabView::updateRows(const std::vector<SoundAppRow>& rows) {
    empty_->setVisible(rows.empty());
    list_->setVisible(!rows.empty());
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    rows_.show(
        rows.size(),
        [&](std::size_t) {
            auto* row = new TabCard(10, 0.035, QAccessible::ListItem, list_);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(11, 11, 11, 11);
            line->setSpacing(10);
            auto* symbol = new SymbolView("waveform", 13, soundTint(), row);
            symbol->setFixedWidth(26);
            line->addWidget(symbol);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* name = makeTextLabel(QString(), systemFont(12, FontWeight::medium), Hierarchy::primary, row);
            name->setObjectName(QStringLiteral("name"));
            auto* detail = makeTextLabel(QString(), systemFont(10, FontWeight::regular, FontDesign::monospaced),
                                         Hierarchy::secondary, row);
            detail->setObjectName(QStringLiteral("detail"));
            texts->addWidget(name);
            texts->addWidget(detail);
            line->addLayout(texts, 1);
            line->addWidget(
                makeTextLabel(SoundTabTexts::playing(), systemFont(10, FontWeight::medium), Hierarchy::secondary, row));
            layout->addWidget(row);
            return row;
        },
        [&](TabCard& row, std::size_t i) {
            row.findChild<TextLabel*>(QStringLiteral("name"))->setText(rows[i].name);
            row.findChild<TextLabel*>(QStringLiteral("detail"))->setText(rows[i].detail);
            updateAccessibleName(&row, rows[i].accessibleName);
        });
}

}  // namespace heltor
