#include <QGuiApplication>

#include <cstdlib>

#include "Heltor/Platform/X11/X11Desktop.h"
#include "Heltor/Platform/X11/Xcb.h"

namespace heltor::x11 {

using namespace detail;

namespace {

// Whether the server keeps pixels of `depth` as QImage's 32-bit formats do: 4 bytes a pixel,
// least significant byte first, rows padded to 4 bytes.
bool sameLayout(const Xcb& x, xcb_connection_t* c, uint8_t depth) {
    const xcb_setup_t* setup = x.getSetup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    const xcb_format_t* formats = x.setupPixmapFormats(setup);
    for (int i = 0; i < x.setupPixmapFormatsLength(setup); ++i) {
        if (formats[i].depth == depth) return formats[i].bits_per_pixel == 32 && formats[i].scanline_pad == 32;
    }
    return false;
}

}  // namespace

WindowPictures::WindowPictures(xcb_connection_t* c, uint32_t window, QSize size)
    : c_(c), window_(window), size_(size) {}

std::unique_ptr<WindowPictures> WindowPictures::create(uint32_t window, const std::vector<QImage>& pictures) {
    const auto d = applicationConnection();
    if (!d || window == XCB_WINDOW_NONE || pictures.empty()) return nullptr;
    const QImage::Format format = pictures.front().format();
    const QSize size = pictures.front().size();
    if (size.isEmpty() || size.width() > 0x7fff || size.height() > 0x7fff) return nullptr;
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) return nullptr;
    for (const QImage& picture : pictures) {
        if (picture.format() != format || picture.size() != size) return nullptr;
    }
    // One round trip, when the pictures are made. A 24-bit window takes the 4 bytes a pixel of
    // either format and leaves the alpha byte unread, as Qt's own image of such a window is sent;
    // a 32-bit one reads it, so it takes premultiplied pixels only.
    xcb_get_geometry_reply_t* geometry = d->x->getGeometryReply(d->c, d->x->getGeometry(d->c, window), nullptr);
    const uint8_t depth = geometry ? geometry->depth : 0;
    std::free(geometry);
    const bool depthMatches = depth == 24 || (depth == 32 && format == QImage::Format_ARGB32_Premultiplied);
    // Each picture goes up in one request.
    const uint64_t bytes = static_cast<uint64_t>(size.width()) * static_cast<uint64_t>(size.height()) * 4;
    if (!depthMatches || !sameLayout(*d->x, d->c, depth) ||
        bytes + 64 > static_cast<uint64_t>(d->x->maximumRequestLength(d->c)) * 4) {
        return nullptr;
    }
    std::unique_ptr<WindowPictures> made(new WindowPictures(d->c, window, size));
    // Copies make no exposure events: nothing of a picture is ever hidden.
    const uint32_t noExposures = 0;
    made->gc_ = d->x->generateId(d->c);
    d->x->createGc(d->c, made->gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    const auto width = static_cast<uint16_t>(size.width());
    const auto height = static_cast<uint16_t>(size.height());
    for (const QImage& picture : pictures) {
        const uint32_t pixmap = d->x->generateId(d->c);
        d->x->createPixmap(d->c, depth, pixmap, window, width, height);
        // Rows without padding of their own beyond the server's 4 bytes.
        const QImage rows = picture.bytesPerLine() == size.width() * 4 ? picture : picture.copy();
        d->x->putImage(d->c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, made->gc_, width, height, 0, 0, 0, depth,
                       static_cast<uint32_t>(bytes), rows.constBits());
        made->pixmaps_.push_back(pixmap);
    }
    d->x->flush(d->c);
    return made;
}

WindowPictures::~WindowPictures() {
    // The connection ends with the application; after it there is nothing left to free.
    const Xcb* x = library();
    if (!qGuiApp || !x) return;
    for (const uint32_t pixmap : pixmaps_) x->freePixmap(c_, pixmap);
    if (gc_) x->freeGc(c_, gc_);
    x->flush(c_);
}

void WindowPictures::show(size_t index, QPoint at) const {
    const Xcb* x = library();
    if (!x || index >= pixmaps_.size()) return;
    x->copyArea(c_, pixmaps_[index], window_, gc_, 0, 0, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()),
                static_cast<uint16_t>(size_.width()), static_cast<uint16_t>(size_.height()));
    x->flush(c_);
}

}  // namespace heltor::x11
