#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvanet {

// `frmTitle`: the optional title of a manual recording, asked before it starts.
// OK hands the text on through `titleChosen` and closes the dialog.
class TitleDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TitleDialog(QWidget *parent = nullptr);

    void cmdOK_Click();

    QLineEdit *txtTitle = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *cmdOK = nullptr;

Q_SIGNALS:
    void titleChosen(const QString &title);
};

} // namespace korvanet
