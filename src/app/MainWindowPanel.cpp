/*
 * Builds the settings panel as a grid of group boxes and keeps it in step with the core's
 * SettingsPanel state. User actions go one way, from widget signals to Core, PresetEntry or the
 * panel state. The state comes back through refresh(), which runs at construction and on each
 * SettingsPanel::changed. The model, audio, quality, server and power frames stay hidden until
 * showSettingsFrames(). m_refreshing marks refresh's own writes so they are not reported back as
 * edits.
 */
#include "app/MainWindowPanel.h"

#include "app/Captions.h"
#include "app/Core.h"
#include "tuner/StationsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanet {
namespace {

template <typename W>
W *named(W *widget, const char *name)
{
    // Sets the object name and returns the same widget, so a widget can be created, named and
    // stored in one expression.
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel *note(const QString &text, QWidget *parent, bool wrap = true)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(wrap);
    QFont font = label->font();
    // Notes are shown at 90% of the label's default point size.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

void setItems(QComboBox *combo, const QStringList &items, const QString &current)
{
    // The list is rebuilt from scratch, so stale entries go away; setCurrentText then selects
    // `current` when it is among `items`.
    combo->clear();
    combo->addItems(items);
    combo->setCurrentText(current);
}

// Reports one kind of event of a box: a click into the credential boxes (they
// enable apply on a click, not on typing), the preset boxes losing the focus.
class EventWatcher : public QObject
{
public:
    EventWatcher(QObject *parent, QEvent::Type type, std::function<void()> seen)
        : QObject(parent), m_type(type), m_seen(std::move(seen)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen();
        // False lets the event go on to the box, so watching never changes how the box behaves.
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

} // namespace

MainWindowPanel::MainWindowPanel(Core &core, QWidget *parent)
    : QWidget(parent), m_core(core), m_presetEntry(core.settings(), core.panel(), core.ui())
{
    setObjectName(QStringLiteral("settingsPanel"));
    auto *layout = new QGridLayout(this);
    layout->addWidget(modelFrame(), 0, 0);
    layout->addWidget(audioFrame(), 0, 1);
    layout->addWidget(qualityFrame(), 1, 0, 1, 2);
    layout->addWidget(serverFrame(), 2, 0, 1, 2);
    layout->addWidget(powerFrame(), 3, 0, 1, 2);
    layout->addWidget(folderFrame(), 4, 0, 1, 2);
    layout->addWidget(presetFrame(), 5, 0, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    Command1 = named(new QPushButton(QStringLiteral("適用"), this), "Command1");
    Command4 = named(new QPushButton(QStringLiteral("OK"), this), "Command4");
    buttons->addWidget(Command1);
    buttons->addWidget(Command4);
    layout->addLayout(buttons, 6, 0, 1, 2);
    connect(Command1, &QPushButton::clicked, this, [this] { m_core.Command1_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { m_core.Command4_Click(); });

    // Only the frames that appended themselves to m_settingsFrames are hidden: model, audio,
    // quality, server and power. The folder and preset frames stay visible.
    for (QGroupBox *frame : m_settingsFrames)
        frame->setVisible(false);
    connect(&m_core.panel(), &SettingsPanel::changed, this, &MainWindowPanel::refresh);
    // Fills every widget from the current state before the panel is first shown.
    refresh();
}

QGroupBox *MainWindowPanel::modelFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("ラジオ名の選択"), this);
    m_settingsFrames << frame;
    auto *grid = new QGridLayout(frame);
    Combo2 = named(new QComboBox(frame), "Combo2");
    Combo2->addItems({caption::ModelWhite, caption::ModelBlack, caption::ModelRadioMate});
    lblFmRange = named(new QLabel(frame), "lblFmRange");
    grid->addWidget(new QLabel(QStringLiteral("製品名"), frame), 0, 0);
    grid->addWidget(Combo2, 0, 1);
    grid->addWidget(lblFmRange, 1, 1);
    // activated fires only on a user's choice, not on the setCurrentText calls in refresh(), so
    // refreshing does not call back into the core.
    connect(Combo2, &QComboBox::activated, this, [this] { m_core.Combo2_Click(Combo2->currentText()); });
    return frame;
}

QGroupBox *MainWindowPanel::audioFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("オーディオデバイスの選択"), this);
    m_settingsFrames << frame;
    auto *grid = new QGridLayout(frame);
    Combo1 = named(new QComboBox(frame), "Combo1");
    grid->addWidget(new QLabel(QStringLiteral("デバイス名"), frame), 0, 0);
    grid->addWidget(Combo1, 0, 1);
    connect(Combo1, &QComboBox::activated, this, [this] { m_core.Combo1_Click(Combo1->currentText()); });
    return frame;
}

QGroupBox *MainWindowPanel::qualityFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("音質の設定"), this);
    m_settingsFrames << frame;
    auto *box = new QVBoxLayout(frame);
    Combo3 = named(new QComboBox(frame), "Combo3");
    box->addWidget(Combo3);
    connect(Combo3, &QComboBox::activated, this, [this] { m_core.Combo3_Click(Combo3->currentText()); });
    return frame;
}

QGroupBox *MainWindowPanel::serverFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("サーバー設定"), this);
    m_settingsFrames << frame;
    auto *grid = new QGridLayout(frame);
    grid->addWidget(note(QStringLiteral("※Korvanetは radio SHARK設置場所以外からでもインターネット経由で　　　"
                                        "ラジオの操作と聴取を可能にするためにサーバーの設定をする必要があります。"), frame),
                    0, 0, 1, 2);

    auto *ports = new QGroupBox(QStringLiteral("ポート番号"), frame);
    auto *portGrid = new QGridLayout(ports);
    Combo4 = named(new QComboBox(ports), "Combo4");
    Combo5 = named(new QComboBox(ports), "Combo5");
    // Five characters are enough for any port number, the largest being 65535.
    for (QComboBox *combo : {Combo4, Combo5}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(5);
    }
    portGrid->addWidget(new QLabel(QStringLiteral("ウェブ"), ports), 0, 0);
    portGrid->addWidget(Combo4, 0, 1);
    portGrid->addWidget(new QLabel(QStringLiteral("ストリーミング"), ports), 1, 0);
    portGrid->addWidget(Combo5, 1, 1);
    portGrid->addWidget(note(QStringLiteral("※変更する必要は　　ありません。"), ports, false), 2, 0, 1, 2);
    // Either combo reports both ports together, so the core gets the pair as the user now sees it.
    const auto portChosen = [this] { m_core.PortChosen(Combo4->currentText(), Combo5->currentText()); };
    connect(Combo4, &QComboBox::activated, this, portChosen);
    connect(Combo5, &QComboBox::activated, this, portChosen);
    // Pins the port box to its natural width, so the grid cannot squeeze it narrower when
    // stretching column 1.
    ports->setMinimumWidth(ports->sizeHint().width());
    grid->addWidget(ports, 1, 0);

    auto *auth = new QGroupBox(QStringLiteral("ユーザー認証"), frame);
    auto *authGrid = new QGridLayout(auth);
    txtUser = named(new QLineEdit(auth), "txtUser");
    txtPass = named(new QLineEdit(auth), "txtPass");
    txtPass->setEchoMode(QLineEdit::Password);
    authGrid->addWidget(new QLabel(QStringLiteral("ユーザー名"), auth), 0, 0);
    authGrid->addWidget(txtUser, 0, 1);
    authGrid->addWidget(new QLabel(QStringLiteral("パスワード"), auth), 1, 0);
    authGrid->addWidget(txtPass, 1, 1);
    authGrid->addWidget(note(QStringLiteral("※ブラウザを使って接続するときに使う　ユーザー名とパスワードです。"), auth, false),
                        2, 0, 1, 2);
    for (QLineEdit *box : {txtUser, txtPass})
        box->installEventFilter(new EventWatcher(box, QEvent::MouseButtonPress, [this] { m_core.CredentialBoxClicked(); }));
    // textEdited fires only on user typing. The user name goes straight into the panel state
    // without a change notice, so refresh() is not triggered by each key.
    connect(txtUser, &QLineEdit::textEdited, this, [this](const QString &text) { m_core.panel().user = text; });
    connect(txtPass, &QLineEdit::textEdited, this, [this](const QString &text) { m_core.PasswordEdited(text); });
    grid->addWidget(auth, 1, 1);
    grid->setColumnStretch(1, 1);

    Check1 = named(new QCheckBox(QStringLiteral("UPnPを有効にしてルータにポートマッピングする　"), frame), "Check1");
    connect(Check1, &QCheckBox::clicked, this, [this](bool on) { m_core.Check1_Click(on); });
    grid->addWidget(Check1, 2, 0, 1, 2);
    grid->addWidget(note(QStringLiteral("（有効にするとインターネット側から接続できるようになります）"), frame), 3, 0, 1, 2);

    Combo6 = named(new QComboBox(frame), "Combo6");
    for (int n = 1; n <= 50; ++n)
        Combo6->addItem(QString::number(n));
    Combo6->setEditable(true);
    connect(Combo6, &QComboBox::activated, this, [this] { m_core.Combo6_Click(Combo6->currentText()); });
    grid->addWidget(new QLabel(QStringLiteral("ストリーミングへの同時接続数"), frame), 4, 0);
    grid->addWidget(Combo6, 4, 1);
    return frame;
}

QGroupBox *MainWindowPanel::powerFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("タイマー録音時の電源操作"), this);
    m_settingsFrames << frame;
    auto *box = new QVBoxLayout(frame);
    chkDenySleep = named(new QCheckBox(QStringLiteral("録音中にPCが休止状態になろうとしても休止させない"), frame), "chkDenySleep");
    chkWakeUp = named(new QCheckBox(QStringLiteral("録音が始まる前にパソコンを休止から復帰させる"), frame), "chkWakeUp");
    chkSleep = named(new QCheckBox(QStringLiteral("録音が完了したらパソコンを休止状態にする"), frame), "chkSleep");
    for (QCheckBox *check : {chkDenySleep, chkWakeUp, chkSleep}) {
        box->addWidget(check);
        // Sleep and wake-up arrive with the power options; until then they stay as loaded.
        check->setEnabled(false);
    }
    return frame;
}

QGroupBox *MainWindowPanel::folderFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("録音ファイルの保存場所"), this);
    auto *row = new QHBoxLayout(frame);
    txtLoc = named(new QLineEdit(frame), "txtLoc");
    auto *browse = named(new QPushButton(QStringLiteral("参照"), frame), "Command5");
    row->addWidget(txtLoc);
    row->addWidget(browse);
    // textChanged also fires on setText from refresh() and from the folder dialog. The tooltip
    // follows both, while the core hears only the writes made outside refresh().
    connect(txtLoc, &QLineEdit::textChanged, this, [this](const QString &text) {
        txtLoc->setToolTip(text);
        if (!m_refreshing)
            m_core.txtLoc_Change(text);
    });
    connect(browse, &QPushButton::clicked, this, &MainWindowPanel::chooseFolder);
    return frame;
}

QGroupBox *MainWindowPanel::presetFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("ラジオ周波数のプリセット"), this);
    auto *grid = new QGridLayout(frame);
    // Sixteen boxes in two bands of eight columns, each a label row over a box row. For example, i
    // = 11 gives label row 2, box row 3 and column 3.
    for (int i = 0; i < 16; ++i) {
        Text1[size_t(i)] = new QLineEdit(frame);
        Text1[size_t(i)]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        Text1[size_t(i)]->setMaximumWidth(70);
        grid->addWidget(new QLabel(presetKey(i), frame), (i / 8) * 2, i % 8);
        grid->addWidget(Text1[size_t(i)], (i / 8) * 2 + 1, i % 8);
        connect(Text1[size_t(i)], &QLineEdit::textEdited, this,
                [this, i](const QString &text) { m_presetEntry.Text1_Change(i, text); });
        Text1[size_t(i)]->installEventFilter(
            new EventWatcher(Text1[size_t(i)], QEvent::FocusOut, [this, i] { m_presetEntry.Text1_LostFocus(i); }));
    }
    auto *stations = named(new QPushButton(QStringLiteral("局名の入力（オプション）"), frame), "cmdStations");
    // The click goes out as stationsRequested, which this panel itself answers by opening the
    // dialog.
    connect(stations, &QPushButton::clicked, this, &MainWindowPanel::stationsRequested);
    connect(this, &MainWindowPanel::stationsRequested, this, &MainWindowPanel::openStations);
    grid->addWidget(stations, 4, 0, 1, 4);
    return frame;
}

void MainWindowPanel::chooseFolder()
{
    // open() does not block, and WA_DeleteOnClose frees the dialog once it closes.
    auto *dialog = new QFileDialog(this, QStringLiteral("フォルダを指定"), txtLoc->text());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        // A cancelled or empty selection leaves the folder box as it is.
        if (!folder.isEmpty())
            txtLoc->setText(folder);
    });
    dialog->open();
}

// `cmdStations`: the station names dialog, modal to the main window, not blocking.
void MainWindowPanel::openStations()
{
    // Parented to the top-level window and freed when closed; each click creates a new dialog.
    auto *dialog = new StationsDialog(m_core, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainWindowPanel::showSettingsFrames()
{
    for (QGroupBox *frame : m_settingsFrames)
        frame->setVisible(true);
}

void MainWindowPanel::refresh()
{
    // Set for the whole refresh so the txtLoc handler skips its core call; it must be cleared at
    // the end, or later user edits of the folder would be ignored.
    m_refreshing = true;
    const SettingsPanel &panel = m_core.panel();
    Combo2->setCurrentText(panel.modelText);
    lblFmRange->setText(panel.fmRangeNote);
    setItems(Combo1, panel.audioDevices, panel.audioDevice);
    // The combo is editable only when the stored device is not among the listed ones. This lets
    // setCurrentText show a value that no item holds; a listed value keeps a plain drop-down.
    Combo1->setEditable(!panel.audioDevices.contains(panel.audioDevice));
    Combo1->setCurrentText(panel.audioDevice);
    setItems(Combo3, panel.qualities, panel.quality);
    setItems(Combo4, panel.freePorts, panel.webPort);
    Combo4->setEditable(!panel.freePorts.contains(panel.webPort));
    Combo4->setCurrentText(panel.webPort);
    setItems(Combo5, panel.freePorts, panel.streamingPort);
    Combo5->setEditable(!panel.freePorts.contains(panel.streamingPort));
    Combo5->setCurrentText(panel.streamingPort);
    Combo6->setCurrentText(panel.maxConnection);
    // setText runs only on a difference, because it would reset the cursor and undo history of a
    // box the user is typing in.
    if (txtUser->text() != panel.user)
        txtUser->setText(panel.user);
    if (txtPass->text() != panel.pass)
        txtPass->setText(panel.pass);
    // The placeholder shows "（保存済み）" (saved) only while the password box is empty and a stored
    // password exists.
    txtPass->setPlaceholderText(panel.passwordStored ? QStringLiteral("（保存済み）") : QString());
    Check1->setChecked(panel.upnp);
    chkDenySleep->setChecked(panel.denySleep.checked);
    chkWakeUp->setChecked(panel.wakeUp.checked);
    chkSleep->setChecked(panel.sleep.checked);
    if (txtLoc->text() != panel.location)
        txtLoc->setText(panel.location);
    txtLoc->setToolTip(panel.location);
    // Same compare-before-write rule for the sixteen preset boxes, indexed like panel.presets.
    for (size_t i = 0; i < Text1.size(); ++i)
        if (Text1[i]->text() != panel.presets[i])
            Text1[i]->setText(panel.presets[i]);
    // Apply is enabled only while the panel state says there are unapplied changes.
    Command1->setEnabled(panel.applyEnabled());
    m_refreshing = false;
}

} // namespace korvanet
