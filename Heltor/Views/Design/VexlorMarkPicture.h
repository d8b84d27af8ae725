#pragma once
#include <QImage>

class QPainter;

namespace heltor {

// The product's logo mark, drawn as vector shapes at any size: a blue rounded tile with a white
// pulse line under a light gauge arc. The same in light and dark appearance. No widget: the tray
// and the application icon draw it too.
class VexlorMarkPicture {
public:
    struct Geometry {
        double cornerRadius;
        double mainStroke;
        double thinStroke;
    };
    // 0.29 × size corners; strokes 0.055 × size (at least 1.5) and 0.034 × size (at least 1).
    static Geometry geometry(double size);
    // Paints the mark into a size × size square at the painter's origin.
    static void paint(QPainter& painter, double size);
    // The mark alone on a transparent side × side picture.
    static QImage image(int side);
};

}  // namespace heltor
