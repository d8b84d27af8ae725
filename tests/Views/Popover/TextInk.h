#pragma once
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace heltor::testing {

// How wide the ink in a picture is: the columns holding any of it.
inline int inkWidth(const QImage& image) {
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    return right < left ? 0 : right - left + 1;
}

// How wide a widget draws its text, on a clear ground.
inline int drawnWidth(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return inkWidth(image);
}

// How wide a text is drawn in a font given all the room it wants.
inline int fullWidth(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    QImage image(static_cast<int>(metrics.horizontalAdvance(text) + 2 * metrics.height()),
                 static_cast<int>(2 * metrics.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.drawText(QPointF(metrics.height(), metrics.height()), text);
    p.end();
    return inkWidth(image);
}

}  // namespace heltor::testing
