#pragma once
#include <QWidget>

namespace heltor {

// A 1-point line in the hairline colour, set in from the leading edge (lists of rows set it in
// past their icons, so the line starts under the text).
class Divider final : public QWidget {
    Q_OBJECT
public:
    explicit Divider(double leadingInset = 0, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double inset_;
};

}  // namespace heltor
