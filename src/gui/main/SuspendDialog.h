#pragma once

#include <QDialog>

class QProgressBar;

namespace korvanet {

class PowerController;

// `frmSuspend`: the countdown before the computer sleeps. A view of the power
// controller's countdown; "キャンセル" only asks the controller to stay awake.
class SuspendDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SuspendDialog(PowerController &power, QWidget *parent = nullptr);

    QProgressBar *ProgressBar1 = nullptr;
};

} // namespace korvanet
