#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/TextLabel.h"

using namespace heltor;

namespace {

// Names a process, a file or a peer could carry: markup, entities, mnemonics, control characters.
const QStringList kOutsideTexts = {
    QStringLiteral("<b>bold</b> & <i>co</i>"),
    QStringLiteral("a <img src=\"file:///etc/passwd\"> b"),
    QStringLiteral("Tom &amp; Jerry"),
    QStringLiteral("&Quit"),
    QStringLiteral("plain"),
};

}  // namespace

TEST(PlainText, TooltipsShowExactlyTheText) {
    for (const QString& text : kOutsideTexts) {
        const QString tip = PlainText::toolTip(text);
        // Qt takes a tooltip for rich text by a guess; what it renders must be the text itself.
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << text.toStdString();
        QTextDocument rendered;
        rendered.setHtml(tip);
        EXPECT_EQ(rendered.toPlainText(), text) << text.toStdString();
    }
    EXPECT_EQ(PlainText::toolTip(QString()), QString()) << "no text, no tooltip";
    QTextDocument controls;
    controls.setHtml(PlainText::toolTip(QStringLiteral("a\x1b[31mb")));
    EXPECT_EQ(controls.toPlainText(), QStringLiteral("a\uFFFD[31mb"));

    QWidget widget;
    PlainText::setToolTip(&widget, kOutsideTexts[0]);
    EXPECT_EQ(widget.toolTip(), PlainText::toolTip(kOutsideTexts[0]));
}

TEST(PlainText, ButtonsAndActionsGetNoMnemonic) {
    for (const QString& text : kOutsideTexts) {
        QPushButton button;
        QAction action;
        PlainText::setText(&button, text);
        PlainText::setText(&action, text);
        EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty()) << text.toStdString();
        EXPECT_TRUE(QKeySequence::mnemonic(action.text()).isEmpty()) << text.toStdString();
        // The text shown is the text given: Qt draws "&&" as "&".
        EXPECT_EQ(button.text().replace(QStringLiteral("&&"), QStringLiteral("&")), text);
    }
    EXPECT_EQ(PlainText::withoutMnemonics(QStringLiteral("R&D && more")), QStringLiteral("R&&D &&&& more"));
}

TEST(PlainText, LabelsAndMessageBoxesTakeNoMarkup) {
    QLabel label;
    label.setTextFormat(Qt::RichText);
    PlainText::setText(&label, kOutsideTexts[1]);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), kOutsideTexts[1]);
    PlainText::setText(&label, QStringLiteral("line\x07"));
    EXPECT_EQ(label.text(), QStringLiteral("line\uFFFD"));

    QMessageBox box;
    PlainText::setMessage(box, kOutsideTexts[0], kOutsideTexts[1]);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.text(), kOutsideTexts[0]);
    EXPECT_EQ(box.informativeText(), kOutsideTexts[1]);
    // Every label in the box shows its text as plain text.
    int labelsWithText = 0;
    for (const QLabel* l : box.findChildren<QLabel*>()) {
        if (l->text().isEmpty()) continue;
        ++labelsWithText;
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
    }
    EXPECT_EQ(labelsWithText, 2);

    // The design system's own label was plain already, and shows control characters the same way.
    TextLabel text(QStringLiteral("tab\there"));
    EXPECT_EQ(text.text(), PlainText::shown(QStringLiteral("tab\there")));
}
