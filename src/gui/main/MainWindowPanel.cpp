/*
 * Builds the settings panel and keeps it in step with the core's panel state. The constructor lays
 * out group-box frames in two columns, with the presets spanning the width below them. Each
 * control hands user actions to the matching part of `m_parts.settingsPanel`. When
 * `SettingsPanel::changed` fires, `refresh` reloads every control. While it runs, `m_refreshing`
 * is set, so change signals caused by that reload are not passed on as user edits. Handlers use
 * user-only signals (`activated`, `clicked`, `textEdited`) where Qt offers them, and guard the
 * rest with `m_refreshing`. Frames collected in `m_settingsFrames` stay hidden until
 * `showSettingsFrames` is called.
 */
#include "gui/main/MainWindowPanel.h"

#include "app/Captions.h"
#include "app/WindowRequests.h"
#include "base/Ui.h"
#include "app/SettingsApply.h"
#include "gui/main/AccountDialog.h"
#include "gui/main/StationsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanet {
namespace {

// Sets the object name and hands the widget back, so a widget can be created, named and stored in
// one expression.
template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A word-wrapped explanatory label at 90% of the inherited point size, so a 10 pt font becomes 9
// pt.
QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

// Frames keep their contents close: the whole settings window fits 700 px.
template <typename L>
L *tight(L *layout)
{
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(3);
    return layout;
}

// Shows a list and its text. Items are replaced only when they differ, so a box
// the user is typing in keeps its text and cursor.
void showList(QComboBox *combo, const QStringList &items, const QString &current)
{
    // The comparison is order-sensitive: the same items in a new order also clear and refill the
    // box.
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    if (shown != items) {
        combo->clear();
        combo->addItems(items);
    }
    if (combo->currentText() != current)
        combo->setCurrentText(current);
}

// A list whose value is none of its items (a port set by hand) becomes editable to
// show it, and stays so: the box the user types in is never taken away.
void showOpenList(QComboBox *combo, const QStringList &items, const QString &current)
{
    // For example, with free ports "80" and "8080" and a stored port "8888", the box turns
    // editable so "8888" can be shown as its text. This function never turns editability off.
    if (!items.contains(current))
        combo->setEditable(true);
    showList(combo, items, current);
}

// Any mouse button pressed on a watched box counts, whatever the button.
bool isClick(const QEvent &event)
{
    return event.type() == QEvent::MouseButtonPress;
}

// Only the user moving on (a click elsewhere, Tab, a shortcut) leaves a box. The
// window losing activation (a message box, another program), a context menu, or
// the window hiding or closing is no leaving.
bool leavesBox(const QEvent &event)
{
    if (event.type() != QEvent::FocusOut)
        return false;
    // The cast is valid only because the event type was checked to be `FocusOut` above.
    switch (static_cast<const QFocusEvent &>(event).reason()) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    default:
        return false;
    }
}

// Reports one kind of event of a box: a click into the credential boxes (they
// enable apply on a click, not on typing), the preset boxes being left.
class EventWatcher : public QObject
{
public:
    // The watcher's parent is the watched box, so it is deleted together with the box.
    EventWatcher(QObject *parent, bool (*wanted)(const QEvent &), std::function<void()> seen)
        : QObject(parent), m_wanted(wanted), m_seen(std::move(seen)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (m_wanted(*event))
            m_seen();
        // Returning false lets the box still receive and handle the event normally.
        return false;
    }

private:
    bool (*m_wanted)(const QEvent &);
    std::function<void()> m_seen;
};

} // namespace

// The status frame is placed in the left column above the model, audio, quality and folder frames;
// the server and power frames go on the right. `refresh` runs once at the end, so the controls
// start filled from the current panel state.
MainWindowPanel::MainWindowPanel(const MainWindowParts &parts, QWidget *statusFrame, QWidget *parent)
    : QWidget(parent), m_parts(parts)
{
    setObjectName(QStringLiteral("settingsPanel"));
    // Two columns over the full-width presets: the window with every frame shown
    // fits the 10500 twips (700 px) the settings menu gives it.
    auto *left = new QVBoxLayout;
    left->addWidget(statusFrame);
    left->addWidget(modelFrame());
    left->addWidget(audioFrame());
    left->addWidget(qualityFrame());
    left->addWidget(folderFrame());
    // The stretches push each column's frames to the top when the other column is taller.
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(serverFrame());
    right->addWidget(powerFrame());
    right->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Both buttons only forward the click. Whether `Command1` is enabled is set in `refresh`, from
    // `applyEnabled()`.
    Command1 = named(new QPushButton(QStringLiteral("適用"), this), "Command1");
    Command4 = named(new QPushButton(QStringLiteral("OK"), this), "Command4");
    buttons->addWidget(Command1);
    buttons->addWidget(Command4);

    // Grid rows: 0 holds the two columns, 1 the full-width presets, and 2 the buttons,
    // right-aligned by the stretch.
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(left, 0, 0);
    layout->addLayout(right, 0, 1);
    layout->addWidget(presetFrame(), 1, 0, 1, 2);
    layout->addLayout(buttons, 2, 0, 1, 2);
    // Only the right column takes extra width, so widening the window leaves the left column at
    // its natural size.
    layout->setColumnStretch(1, 1);
    connect(Command1, &QPushButton::clicked, this, [this] { m_parts.settingsPanel.Command1_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { m_parts.settingsPanel.Command4_Click(); });

    // The folder and preset frames never join `m_settingsFrames`, so they stay visible while the
    // other frames wait for `showSettingsFrames`.
    for (QGroupBox *frame : m_settingsFrames)
        frame->setVisible(false);
    // Every change of the core's panel state reloads the whole panel through `refresh`.
    connect(&m_parts.settingsPanel.panel(), &SettingsPanel::changed, this, &MainWindowPanel::refresh);
    refresh();
}

QGroupBox *MainWindowPanel::modelFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("ラジオ名の選択"), this);
    m_settingsFrames << frame;
    auto *row = tight(new QHBoxLayout(frame));
    Combo2 = named(new QComboBox(frame), "Combo2");
    Combo2->addItems({caption::ModelWhite, caption::ModelBlack, caption::ModelRadioMate});
    lblFmRange = named(new QLabel(frame), "lblFmRange");
    row->addWidget(new QLabel(QStringLiteral("製品名"), frame));
    row->addWidget(Combo2, 1);
    row->addWidget(lblFmRange);
    // `activated` fires only for a user's choice. A caption that `modelOfCaption` does not
    // recognise gives an empty optional, and then nothing is forwarded.
    connect(Combo2, &QComboBox::activated, this, [this] { if (const auto model = caption::modelOfCaption(Combo2->currentText()))
            m_parts.settingsPanel.receiver().Combo2_Click(*model); });
    return frame;
}

QGroupBox *MainWindowPanel::audioFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("オーディオデバイスの選択"), this);
    m_settingsFrames << frame;
    auto *row = tight(new QHBoxLayout(frame));
    Combo1 = named(new QComboBox(frame), "Combo1");
    row->addWidget(new QLabel(QStringLiteral("デバイス名"), frame));
    row->addWidget(Combo1, 1);
    // A pick from the list goes to `Combo1_Click`. Typing is reported only once `showOpenList` has
    // made the box editable.
    connect(Combo1, &QComboBox::activated, this, [this] { m_parts.settingsPanel.receiver().Combo1_Click(Combo1->currentText()); });
    connect(Combo1, &QComboBox::editTextChanged, this, [this](const QString &text) {
        // During `refresh`, `setCurrentText` on an editable box emits `editTextChanged`; the guard
        // keeps that from reaching `Combo1_Change`.
        if (!m_refreshing)
            m_parts.settingsPanel.receiver().Combo1_Change(text);
    });
    return frame;
}

QGroupBox *MainWindowPanel::qualityFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("音質の設定"), this);
    m_settingsFrames << frame;
    auto *box = tight(new QVBoxLayout(frame));
    Combo3 = named(new QComboBox(frame), "Combo3");
    // Quality names are long; the column's width decides, not the longest name.
    Combo3->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The box asks for room for 20 characters, however long the quality names are.
    Combo3->setMinimumContentsLength(20);
    box->addWidget(Combo3);
    connect(Combo3, &QComboBox::activated, this, [this] { m_parts.settingsPanel.quality().Combo3_Click(Combo3->currentText()); });
    return frame;
}

QGroupBox *MainWindowPanel::serverFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("サーバー設定"), this);
    m_settingsFrames << frame;
    auto *grid = tight(new QGridLayout(frame));
    grid->addWidget(note(QStringLiteral("※Korvanetは radio SHARK設置場所以外からでもインターネット経由で　　　"
                                        "ラジオの操作と聴取を可能にするためにサーバーの設定をする必要があります。"), frame),
                    0, 0, 1, 2);

    auto *ports = new QGroupBox(QStringLiteral("ポート番号"), frame);
    auto *portGrid = tight(new QGridLayout(ports));
    Combo4 = named(new QComboBox(ports), "Combo4");
    Combo5 = named(new QComboBox(ports), "Combo5");
    // Each port box asks for room for 5 characters.
    for (QComboBox *combo : {Combo4, Combo5}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(5);
    }
    portGrid->addWidget(new QLabel(QStringLiteral("ウェブ"), ports), 0, 0);
    portGrid->addWidget(Combo4, 0, 1);
    portGrid->addWidget(new QLabel(QStringLiteral("ストリーミング"), ports), 1, 0);
    portGrid->addWidget(Combo5, 1, 1);
    portGrid->addWidget(note(QStringLiteral("※変更する必要は　　ありません。"), ports), 2, 0, 1, 2);
    // Whichever box was picked, both current port texts are forwarded together, so the handler
    // always sees the pair.
    const auto portChosen = [this] { m_parts.settingsPanel.server().PortChosen(Combo4->currentText(), Combo5->currentText()); };
    connect(Combo4, &QComboBox::activated, this, portChosen);
    connect(Combo5, &QComboBox::activated, this, portChosen);
    // Port typing is forwarded only outside `refresh`. The boxes can only be typed in once
    // `showOpenList` has made them editable.
    const auto portTyped = [this] {
        if (!m_refreshing)
            m_parts.settingsPanel.server().PortTyped(Combo4->currentText(), Combo5->currentText());
    };
    connect(Combo4, &QComboBox::editTextChanged, this, portTyped);
    connect(Combo5, &QComboBox::editTextChanged, this, portTyped);
    grid->addWidget(ports, 1, 0);

    auto *auth = new QGroupBox(QStringLiteral("ユーザー認証"), frame);
    auto *authGrid = tight(new QGridLayout(auth));
    txtUser = named(new QLineEdit(auth), "txtUser");
    txtPass = named(new QLineEdit(auth), "txtPass");
    txtPass->setEchoMode(QLineEdit::Password);
    for (QLineEdit *box : {txtUser, txtPass})
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 14);
    authGrid->addWidget(new QLabel(QStringLiteral("ユーザー名"), auth), 0, 0);
    authGrid->addWidget(txtUser, 0, 1);
    authGrid->addWidget(new QLabel(QStringLiteral("パスワード"), auth), 1, 0);
    authGrid->addWidget(txtPass, 1, 1);
    authGrid->addWidget(note(QStringLiteral("※ブラウザを使って接続するときに使う　ユーザー名とパスワードです。"), auth),
                        2, 0, 1, 2);
    // Clicks are watched separately because the click itself, not typing, is what the credential
    // handler is told about.
    for (QLineEdit *box : {txtUser, txtPass})
        box->installEventFilter(new EventWatcher(box, isClick, [this] { m_parts.settingsPanel.server().CredentialBoxClicked(); }));
    // `textEdited` fires only for user typing, so `refresh` calling `setText` reaches neither
    // handler.
    connect(txtUser, &QLineEdit::textEdited, this, [this](const QString &text) { m_parts.settingsPanel.server().UserEdited(text); });
    connect(txtPass, &QLineEdit::textEdited, this, [this](const QString &text) { m_parts.settingsPanel.server().PasswordEdited(text); });
    grid->addWidget(auth, 1, 1);
    grid->setColumnStretch(1, 1);

    Check1 = named(new QCheckBox(QStringLiteral("UPnPを有効にしてルータにポートマッピングする　"), frame), "Check1");
    connect(Check1, &QCheckBox::clicked, this, [this](bool on) { m_parts.settingsPanel.server().Check1_Click(on); });
    grid->addWidget(Check1, 2, 0, 1, 2);
    grid->addWidget(note(QStringLiteral("（有効にするとインターネット側から接続できるようになります）"), frame), 3, 0, 1, 2);

    Combo6 = named(new QComboBox(frame), "Combo6");
    // The list offers counts 1 to 50. Being editable, the box also accepts a typed value, which
    // goes to `Combo6_Change`.
    for (int n = 1; n <= 50; ++n)
        Combo6->addItem(QString::number(n));
    Combo6->setEditable(true);
    Combo6->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo6->setMinimumContentsLength(4);
    connect(Combo6, &QComboBox::activated, this, [this] { m_parts.settingsPanel.server().Combo6_Click(Combo6->currentText()); });
    connect(Combo6, &QComboBox::editTextChanged, this, [this](const QString &text) {
        // Only typing outside `refresh` is forwarded; the value that `refresh` sets is not echoed
        // back.
        if (!m_refreshing)
            m_parts.settingsPanel.server().Combo6_Change(text);
    });
    grid->addWidget(new QLabel(QStringLiteral("ストリーミングへの同時接続数"), frame), 4, 0);
    grid->addWidget(Combo6, 4, 1, Qt::AlignLeft);
    return frame;
}

QGroupBox *MainWindowPanel::powerFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("タイマー録音時の電源操作"), this);
    m_settingsFrames << frame;
    auto *box = tight(new QVBoxLayout(frame));
    chkDenySleep = named(new QCheckBox(QStringLiteral("録音中にPCが休止状態になろうとしても休止させない"), frame), "chkDenySleep");
    chkWakeUp = named(new QCheckBox(QStringLiteral("録音が始まる前にパソコンを休止から復帰させる"), frame), "chkWakeUp");
    chkSleep = named(new QCheckBox(QStringLiteral("録音が完了したらパソコンを休止状態にする"), frame), "chkSleep");
    for (QCheckBox *check : {chkDenySleep, chkWakeUp, chkSleep})
        box->addWidget(check);
    // Clicks only: start-up setting the boxes from the stored values opens no dialog.
    connect(chkDenySleep, &QCheckBox::clicked, this,
            [this](bool on) { m_parts.settingsPanel.power().chkDenySleep_Click(on); });
    connect(chkSleep, &QCheckBox::clicked, this, [this](bool on) { m_parts.settingsPanel.power().chkSleep_Click(on); });
    // The controller is told first, then the account dialog opens, and only when the box was
    // switched on. Switching it off opens nothing.
    connect(chkWakeUp, &QCheckBox::clicked, this, [this](bool on) {
        m_parts.settingsPanel.power().chkWakeUp_Click(on);
        if (on)
            showAccountDialog();
    });
    return frame;
}

void MainWindowPanel::showAccountDialog()
{
    auto *dialog = new AccountDialog(m_parts.power, m_parts.ui, this);
    // The dialog deletes itself when closed, so each switch-on creates a fresh one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open(); // modal, without a nested event loop
}

QGroupBox *MainWindowPanel::folderFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("録音ファイルの保存場所"), this);
    auto *row = tight(new QHBoxLayout(frame));
    txtLoc = named(new QLineEdit(frame), "txtLoc");
    auto *browse = named(new QPushButton(QStringLiteral("参照"), frame), "Command5");
    row->addWidget(txtLoc);
    row->addWidget(browse);
    // `textChanged` also fires for `setText` calls, from `refresh` or from the folder picker. The
    // tooltip follows every change, but only non-refresh changes reach `txtLoc_Change`, and a
    // picked folder does.
    connect(txtLoc, &QLineEdit::textChanged, this, [this](const QString &text) {
        txtLoc->setToolTip(text);
        if (!m_refreshing)
            m_parts.settingsPanel.folder().txtLoc_Change(text);
    });
    connect(browse, &QPushButton::clicked, this, &MainWindowPanel::chooseFolder);
    return frame;
}

QGroupBox *MainWindowPanel::presetFrame()
{
    auto *frame = new QGroupBox(QStringLiteral("ラジオ周波数のプリセット"), this);
    auto *grid = tight(new QGridLayout(frame));
    // AM1 … AM8 on the first row, FM1 … FM8 on the second, each key left of its box.
    for (int i = 0; i < 16; ++i) {
        Text1[size_t(i)] = new QLineEdit(frame);
        Text1[size_t(i)]->setObjectName(QStringLiteral("Text1_%1").arg(i));
        // Wide enough for "108.0" or "1630" whole.
        Text1[size_t(i)]->setMinimumWidth(Text1[size_t(i)]->fontMetrics().horizontalAdvance(QStringLiteral("0000.0")) + 10);
        auto *key = new QLabel(presetKey(i), frame);
        key->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Row is i / 8 and the key column is (i % 8) * 2. For i = 11 that gives row 1, the key in
        // column 6 and the box in column 7.
        grid->addWidget(key, i / 8, (i % 8) * 2);
        grid->addWidget(Text1[size_t(i)], i / 8, (i % 8) * 2 + 1);
        // Each box passes its own index `i`, captured by value, so one lambda per box routes to
        // the same handlers.
        connect(Text1[size_t(i)], &QLineEdit::textEdited, this,
                [this, i](const QString &text) { m_parts.settingsPanel.presets().entry().Text1_Change(i, text); });
        // Leaving a preset box, by the rules of `leavesBox`, reports that box's index to
        // `Text1_LostFocus`.
        Text1[size_t(i)]->installEventFilter(
            new EventWatcher(Text1[size_t(i)], leavesBox, [this, i] { m_parts.settingsPanel.presets().entry().Text1_LostFocus(i); }));
    }
    auto *stations = named(new QPushButton(QStringLiteral("局名の入力（オプション）"), frame), "cmdStations");
    // The button only emits `stationsRequested`; the panel's own connection to that signal opens
    // the dialog, and other code can listen to the same signal.
    connect(stations, &QPushButton::clicked, this, &MainWindowPanel::stationsRequested);
    connect(this, &MainWindowPanel::stationsRequested, this, &MainWindowPanel::openStations);
    // The button sits in column 16, after the eight key/box pairs, and spans both preset rows. The
    // stretch on that column gives the pairs their natural widths.
    grid->addWidget(stations, 0, 16, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->setColumnStretch(16, 1);
    return frame;
}

void MainWindowPanel::chooseFolder()
{
    // The picker starts at the folder currently in `txtLoc` and deletes itself once closed.
    auto *dialog = new QFileDialog(this, QStringLiteral("フォルダを指定"), txtLoc->text());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        // An empty selection leaves the text as it was.
        if (!folder.isEmpty())
            txtLoc->setText(folder);
    });
    dialog->open();
}

// `cmdStations`: the station names dialog, modal to the main window, not blocking.
void MainWindowPanel::openStations()
{
    // Parenting to `window()` makes the dialog window-modal to the top-level window rather than to
    // this panel.
    auto *dialog = new StationsDialog(m_parts.stationNames, window());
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
    // Every change signal that the setters below emit sees `m_refreshing` as true, so the guarded
    // handlers ignore it.
    m_refreshing = true;
    const SettingsPanel &panel = m_parts.settingsPanel.panel();
    // `Combo2` is not editable, so this selects the item whose text matches the caption.
    Combo2->setCurrentText(caption::modelCaption(panel.model));
    lblFmRange->setText(caption::fmRangeNote(panel.model));
    showOpenList(Combo1, panel.audioDevices, panel.audioDevice);
    showList(Combo3, panel.qualities, panel.quality);
    showOpenList(Combo4, panel.freePorts, panel.webPort);
    showOpenList(Combo5, panel.freePorts, panel.streamingPort);
    // Comparing first avoids rewriting the text, and moving the cursor, while the user is typing
    // the same value.
    if (Combo6->currentText() != panel.maxConnection)
        Combo6->setCurrentText(panel.maxConnection);
    if (txtUser->text() != panel.user)
        txtUser->setText(panel.user);
    if (txtPass->text() != panel.pass)
        txtPass->setText(panel.pass);
    // The hint shows only while the box is empty and a password is stored.
    txtPass->setPlaceholderText(panel.passwordStored ? QStringLiteral("（保存済み）") : QString());
    // `setChecked` does not emit `clicked`, so reloading checkbox states triggers no handler and
    // opens no dialog.
    Check1->setChecked(panel.upnp);
    chkDenySleep->setChecked(panel.denySleep.checked);
    // Of the three power boxes, only `chkDenySleep` has its enabled state driven by the panel.
    chkDenySleep->setEnabled(panel.denySleep.enabled);
    chkWakeUp->setChecked(panel.wakeUp.checked);
    chkSleep->setChecked(panel.sleep.checked);
    if (txtLoc->text() != panel.location)
        txtLoc->setText(panel.location);
    txtLoc->setToolTip(panel.location);
    // Only boxes whose text differs are rewritten, so a preset being edited keeps its cursor.
    for (size_t i = 0; i < Text1.size(); ++i)
        if (Text1[i]->text() != panel.presets[i])
            Text1[i]->setText(panel.presets[i]);
    Command1->setEnabled(panel.applyEnabled());
    m_refreshing = false;
}

} // namespace korvanet
