#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QToolTip>
#include <QWidget>

#include <string>

#include "Heltor/Views/Design/Theme.h"
#include "support/MainThreadPump.h"

// Screenshots of the UI tests, written to build/screenshots/ for people to look at, each checked
// for what any of them must show.

namespace heltor::testing {

inline const char* appearanceName(Appearance appearance) {
    return appearance == Appearance::dark ? "dark" : "light";
}

// What any screenshot shows, whatever it is of: something drawn, not one flat colour, on a ground
// (its commonest opaque colour) as light or as dark as its appearance. A blank picture, or one
// whose widget missed the appearance's palette, fails.
inline ::testing::AssertionResult looksDrawnIn(const QImage& picture, Appearance appearance) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) == 255) ++counts[line[x]];
        }
    }
    if (counts.size() < 3) return ::testing::AssertionFailure() << "nothing drawn: " << counts.size() << " colours";
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    const bool light = qGray(ground) >= 128;
    if (light != (appearance == Appearance::light)) {
        const std::string colour = QString::number(ground & 0xffffff, 16).toStdString();
        return ::testing::AssertionFailure() << "a " << (light ? "light" : "dark") << " ground (#" << colour
                                             << ") in the " << appearanceName(appearance) << " appearance";
    }
    return ::testing::AssertionSuccess();
}

// Checks the picture as above and writes it to `path`.
inline void writeScreenshot(const QImage& picture, const QString& path, Appearance appearance) {
    EXPECT_TRUE(looksDrawnIn(picture, appearance)) << path.toStdString();
    QDir().mkpath(QStringLiteral(VEXLOR_SCREENSHOTS));
    ASSERT_TRUE(picture.save(path)) << path.toStdString();
}

// Paints the widget, checks it as above and writes it to build/screenshots/<name>-<appearance>.png.
inline void writeScreenshot(QWidget* widget, const std::string& name, Appearance appearance) {
    writeScreenshot(widget->grab().toImage(),
                    QStringLiteral(VEXLOR_SCREENSHOTS) + u'/' + QString::fromStdString(name) + u'-' +
                        QLatin1String(appearanceName(appearance)) + QStringLiteral(".png"),
                    appearance);
}

// The widget in the light and the dark palette, each written as above once what it posts has run;
// its own palette goes afterwards, so that a part shot alone keeps none in a later shot of the whole.
inline void writeScreenshots(QWidget* widget, const std::string& name) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        widget->setPalette(Theme::palette(appearance));
        drainMainThread();
        writeScreenshot(widget, name, appearance);
    }
    widget->setPalette(QPalette());
}

// Shows `text` as the desktop shows a tooltip (at `at`, over `widget`), in the appearance's
// palette, and writes that as above.
inline void writeToolTipScreenshot(const QString& text, QPoint at, QWidget* widget, const std::string& name,
                                   Appearance appearance) {
    QToolTip::setPalette(Theme::palette(appearance));
    QToolTip::showText(at, text, widget);
    QCoreApplication::processEvents();
    QWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible()) shown = w;
    }
    EXPECT_NE(shown, nullptr) << name;
    if (shown) writeScreenshot(shown, name, appearance);
    QToolTip::hideText();
    QToolTip::setPalette(QPalette());
}

}  // namespace heltor::testing
