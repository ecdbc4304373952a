/*
 * Checks MessageDialog with real QMessageBox windows, found among the visible top-level widgets.
 * An identical message is not shown twice while its box is open, but it is shown again once that
 * box is gone. A message with a continuation keeps its help button and runs the continuation when
 * OK is clicked. A question returns at once and answers only through its callback.
 */
#include "gui/main/MessageDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

using namespace korvanet;

namespace {

// Only boxes that are visible now are counted; accepted or closed boxes drop out of the list.
QList<QMessageBox *> openBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes << box;
    return boxes;
}

TEST(MessageDialog, RepeatedMessageIsNotStackedWhileOnScreen)
{
    MessageDialog ui({});
    const QString failure = QStringLiteral("デバイスがありません。");
    ui.message(Ui::Icon::Critical, failure);
    ui.message(Ui::Icon::Critical, failure);
    ui.message(Ui::Icon::Information, QStringLiteral("other"));
    // Two critical calls with the same text plus one other message give two boxes, both titled
    // Korvanet.
    ASSERT_EQ(openBoxes().size(), 2);
    for (QMessageBox *box : openBoxes())
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Korvanet"));

    for (QMessageBox *box : openBoxes())
        if (box->text() == failure)
            box->accept();
    // Once the first box has been accepted, the same failure opens a new box, which brings the
    // count back to two.
    ui.message(Ui::Icon::Critical, failure);
    EXPECT_EQ(openBoxes().size(), 2);
    // Closes the boxes left open so that none outlives the test.
    for (QMessageBox *box : openBoxes())
        box->close();
}

TEST(MessageDialog, MessageWithContinuationKeepsItsHelpButton)
{
    MessageDialog ui({});
    bool closed = false;
    ui.messageThen(Ui::Icon::Exclamation, QStringLiteral("エンコーダがありません"), [&] { closed = true; },
                   Ui::Help::EncoderMissing);
    ASSERT_EQ(openBoxes().size(), 1);
    QMessageBox *box = openBoxes().front();
    EXPECT_NE(box->button(QMessageBox::Help), nullptr);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(closed);
}

TEST(MessageDialog, QuestionAnswersThroughItsContinuation)
{
    MessageDialog ui({});
    std::optional<bool> answer;
    ui.ask(QStringLiteral("続行しますか？"), [&](bool yes) { answer = yes; });
    ASSERT_EQ(openBoxes().size(), 1);
    EXPECT_FALSE(answer.has_value()); // nothing blocks while the box is up
    QMessageBox *box = openBoxes().front();
    box->button(QMessageBox::No)->click();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

} // namespace
