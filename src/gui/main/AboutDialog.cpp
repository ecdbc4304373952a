/*
 * Builds a dialog that shows the program name in bold, the version text from KORVANET_VERSION and
 * a one-line description, with an OK button that accepts it.
 */
#include "gui/main/AboutDialog.h"

#include "app/Captions.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace korvanet {

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(QStringLiteral("<b>%1</b><br>バージョン %2<br><br>"
                                           "USB ラジオをホームネットワークとインターネットに届けるラジオサーバー")
                                .arg(caption::ProgramName, QStringLiteral(KORVANET_VERSION)),
                            this);
    // Rich text is set explicitly so the <b> and <br> tags are rendered instead of being left to
    // auto-detection.
    text->setTextFormat(Qt::RichText);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace korvanet
