#pragma once

#include <QDialog>

namespace korvanet {

// The program's name and version, and a link to its home page.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
};

} // namespace korvanet
