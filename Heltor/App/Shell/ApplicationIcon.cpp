/*
 * Offers one drawing, VexlorMarkPicture, both as a live QIcon and as icon files on disk.
 * applicationIcon() wraps a MarkIconEngine, which renders a size when first asked for and keeps
 * the pixmap. writeApplicationIconFiles() renders a PNG for each listed size, then one SVG, and
 * stops at the first error writeFile() reports.
 */
#include "Heltor/App/Shell/ApplicationIcon.h"

#include <QBuffer>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>

#include <algorithm>
#include <cerrno>
#include <map>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Views/Design/VexlorMarkPicture.h"

namespace heltor {

namespace {

constexpr int kDrawingSide = 64;

int writeFile(const std::string& folder, const std::string& name, const QByteArray& bytes) {
    // No bytes means the picture was not encoded; failing here keeps an empty file from replacing
    // an existing icon.
    if (bytes.isEmpty()) return EIO;
    if (const int error = createDirectories(folder, 0755)) return error;
    return writeFileAtomically(folder + "/" + name, std::string_view(bytes.constData(), bytes.size()), 0644);
}

}  // namespace

namespace {

// The mark drawn at the size asked for, when it is asked for: at launch into the tray no window
// needs it, and the large sizes cost more than the rest of the tray's start.
class MarkIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const int side = std::min(rect.width(), rect.height());
        painter->save();
        // The mark is square and centred on the longer axis: a 40 by 24 rectangle gives side 24,
        // moved 8 to the right.
        painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        VexlorMarkPicture::paint(*painter, side);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        // At least 1, so an empty size still asks for a real picture. Sizes with the same shorter
        // side share one cached pixmap.
        const int side = std::max(1, std::min(size.width(), size.height()));
        auto& cached = pixmaps_[side];
        if (cached.isNull()) cached = QPixmap::fromImage(VexlorMarkPicture::image(side));
        return cached;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : kApplicationIconSizes) sizes << QSize(side, side);
        return sizes;
    }
    // The copy takes the cached pixmaps along; QPixmap shares its data, so this is cheap.
    QIconEngine* clone() const override { return new MarkIconEngine(*this); }
    QString key() const override { return QStringLiteral("VexlorMark"); }

private:
    std::map<int, QPixmap> pixmaps_;
};

}  // namespace

// The QIcon takes ownership of the engine.
QIcon applicationIcon() { return QIcon(new MarkIconEngine); }

int writeApplicationIconFiles(const std::string& themeDirectory) {
    const std::string file = std::string(kApplicationIconName);
    for (const int side : kApplicationIconSizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // If saving writes nothing, png stays empty and writeFile() returns EIO.
        VexlorMarkPicture::image(side).save(&buffer, "PNG");
        const std::string folder = themeDirectory + "/" + std::to_string(side) + "x" + std::to_string(side) + "/apps";
        if (const int error = writeFile(folder, file + ".png", png)) return error;
    }
    QByteArray svg;
    {
        // The inner scope matters: the painter must end before svg is read, because the generator
        // completes the document only when painting ends. Destruction runs painter, generator,
        // buffer, so each outlives its user.
        QBuffer buffer(&svg);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(kDrawingSide, kDrawingSide));
        generator.setViewBox(QRect(0, 0, kDrawingSide, kDrawingSide));
        generator.setTitle(QStringLiteral("Vexlor"));
        QPainter p(&generator);
        VexlorMarkPicture::paint(p, kDrawingSide);
    }
    return writeFile(themeDirectory + "/scalable/apps", file + ".svg", svg);
}

}  // namespace heltor
