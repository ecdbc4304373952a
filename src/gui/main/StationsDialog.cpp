/*
 * Edits the sixteen preset station names held by `StationNames`. The constructor builds a label
 * and a line edit per preset in two columns, then `Form_Load` copies the stored names in.
 * `cmdOK_Click` writes all boxes back in one `setNames` call before accepting; cancel only
 * rejects.
 */
#include "gui/main/StationsDialog.h"

#include "app/StationNames.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanet {

StationsDialog::StationsDialog(StationNames &names, QWidget *parent) : QDialog(parent), m_names(names)
{
    setObjectName(QStringLiteral("frmStations"));
    setWindowTitle(QStringLiteral("Korvanet　-　放送局名の入力"));
    auto *layout = new QVBoxLayout(this);

    auto *Label2 = new QLabel(QStringLiteral("放送局名を入力しておくと、Korvanet本体と、ブラウザで接続したときの選局ページに放送局名が表示されます。"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    layout->addWidget(Label2);

    // Two columns: AM1 … AM8 beside FM1 … FM8.
    auto *grid = new QGridLayout;
    // Presets 0 to 7 fill columns 0 and 1, and 8 to 15 fill columns 2 and 3, on row i % 8. For
    // example, i = 10 lands on row 2, with its label in column 2 and its box in column 3.
    for (int i = 0; i < PresetCount; ++i) {
        auto *label = new QLabel(presetKey(i), this);
        label->setObjectName(QStringLiteral("Label13_%1").arg(i));
        QLineEdit *box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("txtStation_%1").arg(i));
        box->setMinimumWidth(160);
        txtStation[size_t(i)] = box;
        const int column = i < 8 ? 0 : 2;
        grid->addWidget(label, i % 8, column);
        grid->addWidget(box, i % 8, column + 1);
    }
    // Column 2 holds the second set of labels, and its minimum width keeps them apart from the
    // first column's boxes.
    grid->setColumnMinimumWidth(2, 48);
    layout->addLayout(grid);

    auto *Label1 = new QLabel(QStringLiteral("※放送局名の入力はオプションです。"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    // As the default button, OK is triggered by Enter from any box.
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &StationsDialog::cmdOK_Click);
    connect(cancel, &QPushButton::clicked, this, &StationsDialog::cmdCancel_Click);

    // Runs last, once every `txtStation` box exists to be filled.
    Form_Load();
}

void StationsDialog::Form_Load()
{
    const StationNames::Names names = m_names.names();
    for (int i = 0; i < PresetCount; ++i)
        txtStation[size_t(i)]->setText(names[size_t(i)]);
}

void StationsDialog::cmdOK_Click()
{
    // Every slot is written from its box, so unchanged names are stored again along with the
    // edited ones.
    StationNames::Names names;
    for (int i = 0; i < PresetCount; ++i)
        names[size_t(i)] = txtStation[size_t(i)]->text();
    m_names.setNames(names);
    accept();
}

void StationsDialog::cmdCancel_Click()
{
    // Nothing is written back, so the stored names stay as they were.
    reject();
}

} // namespace korvanet
