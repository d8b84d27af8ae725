#include "Heltor/Views/Design/DesignButton.h"

#include <QEvent>

namespace heltor {

namespace {

// Qt's button text convention undone: "&&" is one "&", a single "&" marks a mnemonic and is dropped.
QString withoutMnemonics(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

// DesignButton

DesignButton::DesignButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

QString DesignButton::shownText() const { return withoutMnemonics(text()); }

void DesignButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
    QAbstractButton::changeEvent(event);
}

}  // namespace heltor
