/*
 * Paints one widget to a PNG file without opening a window. The content comes from the request's
 * entry file or, without one, from the provider's snapshot, and is then painted, encoded in memory
 * and written out. One moment serves both the entry and the painting, so the uptime in the picture
 * agrees with its entry. A failure at any step ends the run with a message and a non-zero result.
 */
#include "HeltorWidgets/WidgetRender.h"

#include <QBuffer>
#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Platform/DataSharingManager.h"
#include "Shared/SystemMetricsJSON.h"

namespace heltor {

// Both texts and a finite bootDate are required, and the first one missing or of the wrong type is
// named in `error`, which may be null. Other keys are ignored. The entry's date is the caller's
// `now`, not something read from the text.
std::optional<SystemInfoEntry> decodeSystemInfoEntry(std::string_view text, Date now, std::string* error) {
    const auto fail = [error](const std::string& why) -> std::optional<SystemInfoEntry> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Without exceptions, malformed text gives a discarded value, which the next line turns into
    // an ordinary failure.
    const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) return fail("not a JSON object");
    const auto boot = json.find("bootDate");
    if (boot == json.end() || !boot->is_number()) return fail("bootDate: expected a number");
    const double seconds = boot->get<double>();
    if (!std::isfinite(seconds)) return fail("bootDate: expected a finite number");
    SystemInfoEntry entry;
    entry.date = now;
    entry.bootDate = Date::fromReference(seconds);
    // Each key is paired with the field it fills, so another text field needs only another pair
    // here.
    for (const auto& [key, field] : {std::pair{"osVersion", &entry.osVersion}, std::pair{"modelName", &entry.modelName}}) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string()) return fail(std::string(key) + ": expected text");
        *field = it->get<std::string>();
    }
    return entry;
}

std::variant<WidgetContent, std::string> renderContent(const RenderRequest& request, const SharedReading& shared,
                                                       const LocalMetrics& local, Date now) {
    if (!request.entryFile) {
        if (request.kind == WidgetKind::systemInfo) return WidgetContent{SystemInfoProvider::snapshot(local, now)};
        return WidgetContent{LocalMetricsProvider::snapshot(shared, local, now)};
    }
    int err = 0;
    // The size limit is the one set for shared files, and it holds for system entries as well.
    const auto text = readRegularFile(*request.entryFile, DataSharingManager::kMaxSharedFileBytes, &err);
    if (!text) return "cannot read " + *request.entryFile + ": " + std::strerror(err);
    std::string reason;
    if (request.kind == WidgetKind::systemInfo) {
        if (auto entry = decodeSystemInfoEntry(*text, now, &reason)) return WidgetContent{*entry};
    } else if (auto metrics = decodeSystemMetrics(std::string_view(*text), &reason)) {
        return WidgetContent{HeltorEntry{now, *metrics}};
    }
    // Reached only when decoding failed, so `reason` holds what the decoder reported.
    return *request.entryFile + " is not a " + std::string(describe(request.kind).displayName) + " entry: " + reason;
}

int runRender(const RenderRequest& request, const SharedReading& shared, const LocalMetrics& local, std::string* error) {
    // A moment given in the request replaces the clock's, so the same entry can be painted again
    // as of the same time.
    const Date now = request.now.value_or(local.clock().now());
    auto content = renderContent(request, shared, local, now);
    if (auto* why = std::get_if<std::string>(&content)) {
        if (error) *error = *why;
        return 1;
    }
    const QImage image = renderWidget(request.kind, request.family, std::get<WidgetContent>(content),
                                      WidgetStyle{request.appearance, false}, now);
    // Encoding into memory first means that a failed encoding leaves an existing output file as it
    // was.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "png")) {
        if (error) *error = "the picture could not be encoded";
        return 1;
    }
    // A picture another program shows on the desktop: readable by all, replaced whole.
    if (const int err = writeFileAtomically(request.out, std::string_view(png.constData(), static_cast<std::size_t>(png.size())), 0644)) {
        if (error) *error = "cannot write " + request.out + ": " + std::strerror(err);
        return 1;
    }
    return 0;
}

}  // namespace heltor
