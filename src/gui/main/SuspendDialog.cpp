/*
 * Shows the power controller's countdown before sleep as a progress bar. The bar's range is the
 * controller's `CountdownSteps`, and each `countdownProgress` value is set on it directly. The
 * cancel button goes only to `cancelSleep`: the dialog closes itself only on `countdownEnded`.
 */
#include "gui/main/SuspendDialog.h"

#include "power/PowerController.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanet {

SuspendDialog::SuspendDialog(PowerController &power, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSuspend"));
    setWindowTitle(QStringLiteral("Korvanet"));
    // Closing also deletes the dialog, and Qt drops the connections from the controller along with
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("休止状態にします．．．"), this));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, PowerController::CountdownSteps);
    ProgressBar1->setValue(0);
    layout->addWidget(ProgressBar1);
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("Command1"));
    layout->addWidget(cancel, 0, Qt::AlignCenter);

    // Cancel does not close the dialog itself; closing is left to `countdownEnded`.
    connect(cancel, &QPushButton::clicked, &power, &PowerController::cancelSleep);
    connect(&power, &PowerController::countdownProgress, ProgressBar1, &QProgressBar::setValue);
    connect(&power, &PowerController::countdownEnded, this, &QWidget::close);
}

} // namespace korvanet
