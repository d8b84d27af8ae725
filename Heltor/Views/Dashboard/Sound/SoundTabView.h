#pragma once
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Heltor/Services/Audio/SoundSources.h"
#include "Heltor/Views/Presenters/SoundTabModel.h"
#include "Heltor/Views/Design/RowPool.h"

namespace heltor {

class EmptyState;
class Spinner;
class SymbolView;
class TabCard;
class TextLabel;
class VolumeSlider;

// The Sound tab: the default output with its volume slider, and the apps playing. While shown it
// reads the output at once and then 2 s after each reading. Every call to the sound server runs
// on a worker, one at a time, so the main thread never waits on it and a volume set is never
// overtaken by an older one; the result comes back only while the view lives.
class SoundTabView final : public QWidget {
    Q_OBJECT
public:
    using Sources = SoundSources;

    explicit SoundTabView(Sources sources, QWidget* parent = nullptr);

    const AudioOutputSnapshot& snapshot() const { return snapshot_; }
    const SoundTabPresentation& presentation() const { return presentation_; }

    VolumeSlider* slider() const { return slider_; }
    Spinner* volumeSpinner() const { return spinner_; }
    TextLabel* volumeLabel() const { return volume_; }
    TextLabel* deviceLabel() const { return device_; }
    TextLabel* countLabel() const { return count_; }
    EmptyState* emptyState() const { return empty_; }
    RowList* rowList() const { return list_; }
    std::span<TabCard* const> rows() const { return rows_.rows(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct VolumeResult {
        bool accepted = false;
        AudioOutputSnapshot snapshot;
    };

    void build();
    void volumeChosen(int position);
    void sendNext();
    void readingArrived(AudioOutputSnapshot snapshot);
    void apply(const SoundTabPresentation& p);
    void showSliderValue();
    void updateRows(const std::vector<SoundAppRow>& rows);

    Sources sources_;
    AudioOutputSnapshot snapshot_ = AudioOutputSnapshot::unavailable;
    SoundTabPresentation presentation_;

    bool polling_ = false;   // shown: readings are taken
    bool pollDue_ = false;   // a reading waits for the worker
    bool busy_ = false;      // a call to the sound server is out
    std::optional<float> pendingVolume_;  // the newest volume chosen and not yet sent
    QTimer pollTimer_;

    VolumeSlider* slider_ = nullptr;
    Spinner* spinner_ = nullptr;
    TextLabel* volume_ = nullptr;
    TextLabel* device_ = nullptr;
    TextLabel* count_ = nullptr;
    EmptyState* empty_ = nullptr;
    RowList* list_ = nullptr;
    RowPool<TabCard> rows_;
};

}  // namespace heltor
