#pragma once
#include <QWidget>

#include "Heltor/Views/Design/VexlorMarkPicture.h"

namespace heltor {

// The logo mark as a widget of its own size.
class VexlorMark : public QWidget, public VexlorMarkPicture {
    Q_OBJECT
public:
    explicit VexlorMark(double size, QWidget* parent = nullptr);

    using VexlorMarkPicture::geometry;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double size_;
};

}  // namespace heltor
