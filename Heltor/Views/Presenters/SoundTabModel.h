#pragma once
#include <QString>

#include <cstdint>
#include <vector>

#include "Heltor/Services/Audio/AudioActivityMonitor.h"

namespace heltor {

// One app playing sound, as its row shows it; identified by its process id.
struct SoundAppRow {
    int32_t id = 0;
    QString name;
    QString detail;          // its application id, else "PID 412"
    QString accessibleName;  // "paplay, PID 412, Playing"

    bool operator==(const SoundAppRow&) const = default;
};

// Everything the Sound tab shows for one reading of the output.
struct SoundTabPresentation {
    QString deviceName;
    QString volumeText;  // "50%", "—" without a volume
    bool showsSlider = false;  // a volume that can be set; else the busy indicator stands in its place
    double sliderValue = 0;    // 0…1, the reading's volume
    QString countText;         // the number of rows
    std::vector<SoundAppRow> rows;  // in the reading's order; none: the empty state

    bool operator==(const SoundTabPresentation&) const = default;
};

SoundTabPresentation presentSound(const AudioOutputSnapshot& snapshot);

// The tab's own texts.
namespace SoundTabTexts {
QString outputTitle();  // "Output volume"
QString sliderName();   // the slider's accessible name
QString listTitle();    // "Active audio apps"
QString emptyTitle();
QString emptyMessage();
QString footnote();
QString playing();  // "Playing"
}  // namespace SoundTabTexts

}  // namespace heltor
