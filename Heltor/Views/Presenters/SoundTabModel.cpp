#include "Heltor/Views/Presenters/SoundTabModel.h"

#include <algorithm>
#include <cmath>

#include "Heltor/Platform/PlatformTexts.h"
#include "Heltor/Views/Presenters/ShownText.h"
#include "Shared/Percent.h"

namespace heltor {

namespace SoundTabTexts {
QString outputTitle() { return QStringLiteral("Output volume"); }
QString sliderName() { return platformText(QStringLiteral("Mac output volume")); }
QString listTitle() { return QStringLiteral("Active audio apps"); }
QString emptyTitle() { return QStringLiteral("No active audio output"); }
// The sound server does keep a volume per stream; this tab leaves it to the desktop's mixer.
QString emptyMessage() {
    return QStringLiteral(
        "Vexlor shows processes currently producing audio. Per-app volume controls are in your desktop\u2019s sound "
        "settings.");
}
QString footnote() {
    return QStringLiteral(
        "Vexlor can adjust the current output device\u2019s master volume. Per-app volume belongs to your "
        "desktop\u2019s sound settings, so this view does not offer a mixer of its own.");
}
QString playing() { return QStringLiteral("Playing"); }
}  // namespace SoundTabTexts

namespace {
constexpr double kReadingHair = 0.002;  // percentage points: above 100 / 65,536, below what a person sets
}  // namespace

SoundTabPresentation presentSound(const AudioOutputSnapshot& snapshot) {
    SoundTabPresentation p;
    p.deviceName = QString::fromStdString(snapshot.deviceName);
    if (snapshot.volume) {
        const double volume = std::isfinite(*snapshot.volume) ? std::clamp<double>(*snapshot.volume, 0, 1) : 0;
        // Cut toward zero, after a hair for the server's steps of 1/65,536: a volume set to 70 %
        // reads back as 69.9997 % and would show 69 %.
        p.volumeText = QString::fromStdString(Percent::textFromPercent(volume * 100 + kReadingHair));
        p.showsSlider = snapshot.volumeIsSettable;
        p.sliderValue = volume;
    } else {
        p.volumeText = QStringLiteral("\u2014");
    }
    p.countText = QString::number(snapshot.activeProcesses.size());
    p.rows.reserve(snapshot.activeProcesses.size());
    for (const AudioProcessActivity& process : snapshot.activeProcesses) {
        SoundAppRow row;
        row.id = process.id;
        row.name = QString::fromStdString(process.name);
        row.detail = process.bundleIdentifier ? QString::fromStdString(*process.bundleIdentifier)
                                              : QStringLiteral("PID ") + QString::number(process.id);
        row.accessibleName = PlainText::isolated(process.name) + QStringLiteral(", ") + PlainText::shown(row.detail) +
                             QStringLiteral(", ") + SoundTabTexts::playing();
        p.rows.push_back(std::move(row));
    }
    return p;
}

}  // namespace heltor
