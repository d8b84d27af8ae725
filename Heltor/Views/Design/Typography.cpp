#include "Heltor/Views/Design/Typography.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QScreen>

#include <cmath>

namespace heltor {

namespace {

QFont::Weight qtWeight(FontWeight w) {
    switch (w) {
        case FontWeight::light: return QFont::Light;
        case FontWeight::regular: return QFont::Normal;
        case FontWeight::medium: return QFont::Medium;
        case FontWeight::semibold: return QFont::DemiBold;
        case FontWeight::bold: return QFont::Bold;
    }
    return QFont::Normal;
}

}  // namespace

double pointSizeForPixels(double pixels) {
    double dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        if (screen->logicalDotsPerInchY() > 0) dpi = screen->logicalDotsPerInchY();
    }
    return pixels * 72.0 / dpi;
}

QFont systemFont(double size, FontWeight weight, FontDesign design) {
    QFont font = design == FontDesign::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                                  : QApplication::font();
    // A size that is not a positive number would make Qt warn and fall back to its default.
    font.setPointSizeF(pointSizeForPixels(std::isfinite(size) && size > 0 ? size : 1.0));
    font.setWeight(qtWeight(weight));
    return font;
}

bool hasTabularDigits(const QFont& font) {
    // Asked on every paint of a number; fonts are few, so the answer is kept per font (main thread).
    static QHash<QString, bool> known;
    const QString key = font.key();
    if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
    const bool tabular = [&font] {
        const QFontMetricsF metrics(font);
        const double width = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char d = '1'; d <= '9'; ++d) {
            if (std::abs(metrics.horizontalAdvance(QLatin1Char(d)) - width) > 0.01) return false;
        }
        return true;
    }();
    known.insert(key, tabular);
    return tabular;
}

QFont withMonospacedDigits(const QFont& font) {
    if (hasTabularDigits(font)) return font;
    // DejaVu Sans, the Debian default, has tabular digits; the fixed font always does.
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()}) {
        QFont candidate = font;
        candidate.setFamilies({family});
        if (hasTabularDigits(candidate)) return candidate;
    }
    return font;
}

}  // namespace heltor
