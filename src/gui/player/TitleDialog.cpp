/*
 * Builds the manual-recording title dialog: a line edit, two fixed hint labels and an OK button
 * pushed to the right by a stretch. Only OK emits titleChosen with the field's text and accepts;
 * closing any other way emits nothing.
 */
#include "gui/player/TitleDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanet {

TitleDialog::TitleDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTitle"));
    setWindowTitle(QStringLiteral("Korvanet - 録音ファイルのタイトル"));
    auto *layout = new QVBoxLayout(this);

    txtTitle = new QLineEdit(this);
    txtTitle->setObjectName(QStringLiteral("txtTitle"));
    txtTitle->setMinimumWidth(320);
    layout->addWidget(txtTitle);

    Label1 = new QLabel(QStringLiteral("※録音ファイルに番組名などを追加できます。（オプション）"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    Label2 = new QLabel(QStringLiteral("記入したタイトルはエクスプローラ上で表示されます。"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    layout->addWidget(Label2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // As the dialog's default button, OK is also pressed by Enter in the line edit.
    cmdOK->setDefault(true);
    buttons->addWidget(cmdOK);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &TitleDialog::cmdOK_Click);
}

void TitleDialog::cmdOK_Click()
{
    // Emitted before accept(), which emits finished, so a receiver of both has the title before
    // its finished handler runs.
    Q_EMIT titleChosen(txtTitle->text());
    accept();
}

} // namespace korvanet
