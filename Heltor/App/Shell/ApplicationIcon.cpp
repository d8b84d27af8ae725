#include "Heltor/App/Shell/ApplicationIcon.h"

#include <QBuffer>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>

#include <cerrno>

#include "Heltor/Platform/AtomicFile.h"
#include "Heltor/Views/Components/VexlorMark.h"

namespace heltor {

namespace {

constexpr int kDrawingSide = 64;

int writeFile(const std::string& folder, const std::string& name, const QByteArray& bytes) {
    if (bytes.isEmpty()) return EIO;
    if (const int error = createDirectories(folder, 0755)) return error;
    return writeFileAtomically(folder + "/" + name, std::string_view(bytes.constData(), bytes.size()), 0644);
}

}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (const int side : kApplicationIconSizes) icon.addPixmap(QPixmap::fromImage(VexlorMark::image(side)));
    return icon;
}

int writeApplicationIconFiles(const std::string& themeDirectory) {
    const std::string file = std::string(kApplicationIconName);
    for (const int side : kApplicationIconSizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        VexlorMark::image(side).save(&buffer, "PNG");
        const std::string folder = themeDirectory + "/" + std::to_string(side) + "x" + std::to_string(side) + "/apps";
        if (const int error = writeFile(folder, file + ".png", png)) return error;
    }
    QByteArray svg;
    {
        QBuffer buffer(&svg);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(kDrawingSide, kDrawingSide));
        generator.setViewBox(QRect(0, 0, kDrawingSide, kDrawingSide));
        generator.setTitle(QStringLiteral("Vexlor"));
        QPainter p(&generator);
        VexlorMark::paint(p, kDrawingSide);
    }
    return writeFile(themeDirectory + "/scalable/apps", file + ".svg", svg);
}

}  // namespace heltor
