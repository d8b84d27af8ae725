#pragma once
#include <QPointer>
#include <QWidget>

namespace heltor {

// The card of every block in the quick panel: its content padded 14 left and right and 12 top
// and bottom, over a tint (black in dark appearance, white in light) at the panel style's glass
// opacity, over glass of the panel style's variant; corner radius 16, no border, no shadow.
class GlassMorphicCard : public QWidget {
    Q_OBJECT
public:
    explicit GlassMorphicCard(QWidget* content = nullptr, QWidget* parent = nullptr);
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // The control the card is the face of: while it shows the keyboard's focus, the card is ringed.
    void setRingedBy(const QWidget* control);

    static constexpr double cornerRadius = 16;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_ = nullptr;
    QPointer<const QWidget> ringedBy_;
};

}  // namespace heltor
