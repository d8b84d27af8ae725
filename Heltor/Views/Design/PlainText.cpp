#include "Heltor/Views/Design/PlainText.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include "Shared/TextSanitizer.h"

namespace heltor::PlainText {

QString shown(const QString& text) {
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control) return QString::fromStdString(sanitizeForDisplay(text.toStdString()));
    }
    return text;
}

QString shown(std::string_view utf8) { return shown(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))); }

QString toolTip(const QString& text) {
    if (text.isEmpty()) return text;  // an empty tooltip is none
    return Qt::convertFromPlainText(shown(text), Qt::WhiteSpaceNormal);
}

QString withoutMnemonics(const QString& text) {
    QString out = shown(text);
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

void setText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(shown(text));
}

void setText(QAbstractButton* button, const QString& text) { button->setText(withoutMnemonics(text)); }

void setText(QAction* action, const QString& text) { action->setText(withoutMnemonics(text)); }

void setToolTip(QWidget* widget, const QString& text) { widget->setToolTip(toolTip(text)); }

void setToolTip(QAction* action, const QString& text) { action->setToolTip(toolTip(text)); }

void setMessage(QMessageBox& box, const QString& text, const QString& informativeText) {
    box.setTextFormat(Qt::PlainText);
    box.setText(shown(text));
    box.setInformativeText(shown(informativeText));
    // Qt gives the informative text a label of its own that guesses the format from the text.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
}

}  // namespace heltor::PlainText
