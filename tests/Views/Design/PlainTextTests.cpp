#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include "Heltor/Views/Design/PlainText.h"
#include "Heltor/Views/Design/TextLabel.h"
#include "support/VisualOrder.h"

using namespace heltor;
using heltor::testing::visualOrder;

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

    // A screen reader gets the tooltip's words as the description, without its markup; it follows
    // a new tooltip, and a description of the widget's own stays.
    const auto description = [](QWidget& w) { return QAccessible::queryAccessibleInterface(&w)->text(QAccessible::Description); };
    EXPECT_EQ(description(widget), kOutsideTexts[0]);
    PlainText::setToolTip(&widget, QStringLiteral("CPU (Ctrl+2)"));
    EXPECT_EQ(description(widget), QStringLiteral("CPU (Ctrl+2)"));
    QWidget described;
    described.setAccessibleDescription(QStringLiteral("Its own"));
    PlainText::setToolTip(&described, QStringLiteral("Tip"));
    EXPECT_EQ(description(described), QStringLiteral("Its own"));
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

    // A message of ours over several lines keeps its line feeds; the heading is one line.
    PlainText::setMessage(box, QStringLiteral("Move\nthese?"), QStringLiteral("/a/b\n/c/d\x1b[2J\n\u202E"));
    EXPECT_EQ(box.text(), QStringLiteral("Move\uFFFDthese?"));
    EXPECT_EQ(box.informativeText(), QStringLiteral("/a/b\n/c/d\uFFFD[2J\n\uFFFD"));
    EXPECT_EQ(PlainText::shownLines(QStringLiteral("one\r\ntwo \u2068x\u2069")), QStringLiteral("one\uFFFD\ntwo \u2068x\u2069"));

    // The design system's own label was plain already, and shows control characters the same way.
    TextLabel text(QStringLiteral("tab\there"));
    EXPECT_EQ(text.text(), PlainText::shown(QStringLiteral("tab\there")));
}

// A name with a right-to-left override would turn the sentence around it: "Stop rlo?(3898 DIP) zyx".
TEST(PlainText, BidirectionalControlsCannotTurnTheTextAround) {
    const QString R(QChar(0xFFFD));
    struct Case {
        QString in, shown;
    };
    const Case cases[] = {
        {QStringLiteral("Stop rlo\u202Exyz (PID 8983)?"), "Stop rlo" + R + "xyz (PID 8983)?"},
        {QStringLiteral("\u202A\u202B\u202C\u202Dx\u2066\u2067"), R + R + R + R + "x" + R + R},
        // An isolate as the screens make one stays: it cannot move anything outside it. One left
        // open, or holding another control, is replaced.
        {QStringLiteral("Quit \u2068name\u2069?"), QStringLiteral("Quit \u2068name\u2069?")},
        {QStringLiteral("a \u2068open"), "a " + R + "open"},
        {QStringLiteral("a \u2068b\u202Ec\u2069 d"), "a " + R + "b" + R + "c" + R + " d"},
        {QStringLiteral("a \u2068b\nc\u2069"), "a " + R + "b" + R + "c" + R},
        {QStringLiteral("\u2069\u2068x\u2069\u2069"), R + QStringLiteral("\u2068x\u2069") + R},
        // Right-to-left letters are text.
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627")},
        // The right-to-left, left-to-right and Arabic letter marks are as strong as letters.
        {QStringLiteral("vxspin\u200F (3935) 99.6%"), "vxspin" + R + " (3935) 99.6%"},
        {QStringLiteral("\u200Ea\u061Cb"), R + "a" + R + "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlainText::shown(c.in), c.shown) << c.in.toStdString();
    EXPECT_EQ(visualOrder(PlainText::shown(cases[0].in)), "Stop rlo" + R + "xyz (PID 8983)?");
    // A busy process named "vxspin" and a right-to-left mark: its figures changed places (the
    // parentheses, drawn mirrored, read "vxspin99.6% (3935)").
    EXPECT_EQ(visualOrder(QStringLiteral("vxspin\u200F (3935) 99.6%")), QStringLiteral("vxspin99.6% )3935( "));
    EXPECT_EQ(visualOrder(PlainText::shown(QStringLiteral("vxspin\u200F (3935) 99.6%"))), "vxspin" + R + " (3935) 99.6%");

    // Every widget path cleans through the same place.
    QLabel label;
    PlainText::setText(&label, cases[0].in);
    EXPECT_EQ(label.text(), cases[0].shown);
    EXPECT_EQ(TextLabel(cases[0].in).text(), cases[0].shown);
    EXPECT_EQ(PlainText::withoutMnemonics(cases[0].in), cases[0].shown);
}

// Clean first, then isolate: a genuine right-to-left name keeps its letters and cannot move the
// figures beside it; an override inside the name is replaced, the marks are the screen's own.
TEST(PlainText, IsolatedNamesKeepTheirSentenceInOrder) {
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    EXPECT_EQ(PlainText::isolated(hebrew), QChar(0x2068) + hebrew + QChar(0x2069));
    EXPECT_EQ(PlainText::isolated(std::string_view("rlo\u202Exyz\u2069")), QStringLiteral("\u2068rlo\uFFFDxyz\uFFFD\u2069"));
    EXPECT_EQ(PlainText::shown(PlainText::isolated(hebrew)), PlainText::isolated(hebrew)) << "the screen keeps its marks";

    // A number after a right-to-left name would be drawn before it: "Busiest: 12% \u05DD\u05D5\u05DC\u05E9".
    const QString reversed = QStringLiteral("Busiest: 12% \u05DD\u05D5\u05DC\u05E9");
    EXPECT_EQ(visualOrder(QStringLiteral("Busiest: ") + hebrew + QStringLiteral(" 12%")), reversed);
    EXPECT_EQ(visualOrder(QStringLiteral("Busiest: ") + PlainText::isolated(hebrew) + QStringLiteral(" 12%")),
              QStringLiteral("Busiest: \u05DD\u05D5\u05DC\u05E9 12%"));
}
