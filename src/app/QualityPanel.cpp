// The quality choice and its MP3 codec dialogue.
#include "app/QualityPanel.h"

#include "app/Mp3Converter.h"
#include "app/SettingsPanel.h"
#include "app/TerminateByCaption.h"
#include "base/Log.h"
#include "base/Ui.h"
#include "encoder/Mp3Capability.h"
#include "encoder/QualityProfiles.h"
#include "settings/Settings.h"

namespace korvanet {
namespace {

// Asked when MP3Capability reports Mp3NotCapable; a yes adds the capability, and a high rate also
// needs the rate expansion to succeed.
const QString AddMp3Question = QStringLiteral(
    "このコンピュータにはMP3のコーデックを利用するための設定がなされていません。\n"
    "設定を変更し、利用可能にしますか？");
// Asked only for a high rate when the capability is none of Mp3NotCapable, Mp3Capable or
// Mp3LimitedNoFile.
const QString ExpandMp3Question = QStringLiteral(
    "このコンピュータには56Kbpsより高いビットレートのMP3コーデックを利用するための設定がなされていません。\n"
    "設定を変更し、利用可能にしますか？");
// Shown, with the choice then reverted, for Mp3LimitedNoFile or when expanding the rate after
// adding the capability fails.
const QString NoHighRateCodec = QStringLiteral(
    "このコンピュータには56Kbpsより高いビットレートでMP3のエンコードをするためのコーデックがありません。\n"
    "高ビットレートのMP3エンコードを行うには、Windows Media Player 10以降をインストールしてください。");

} // namespace

QualityPanel::QualityPanel(Settings &settings, SettingsPanel &panel, Ui &ui,
                           QString procRoot, std::function<bool()> fullMp3CodecPresent)
    : m_settings(settings), m_panel(panel), m_ui(ui), m_procRoot(std::move(procRoot)),
      m_fullMp3CodecPresent(std::move(fullMp3CodecPresent))
{
}

void QualityPanel::fillQualities()
{
    m_panel.qualities = QualityList();
    const QString stored = m_settings.quality();
    // An empty stored quality falls back to the default name, the same rule revertQuality follows.
    m_panel.quality = stored.isEmpty() ? DefaultQualityName() : stored;
}

void QualityPanel::writeSettings()
{
    m_settings.setQuality(m_panel.quality);
}

void QualityPanel::Combo3_Click(const QString &quality)
{
    m_panel.quality = quality;
    // A quality that is not MP3 needs no codec check, so it is accepted and the choice ends at
    // once.
    if (!IsMp3Quality(quality)) {
        acceptQuality();
        endQualityChoice();
        return;
    }
    chooseMp3Quality(IsLowMp3BitRate(quality));
}

bool QualityPanel::fullCodec() const
{
    // An empty callback counts as no full codec, so it is never called.
    return m_fullMp3CodecPresent && m_fullMp3CodecPresent();
}

void QualityPanel::chooseMp3Quality(bool low)
{
    const QString capability = MP3Capability(m_settings.store(), fullCodec());
    qCInfo(lcApp).noquote() << "MP3 quality" << m_panel.quality << "chosen; the codec is" << capability;
    if (capability == Mp3NotCapable) {
        askToAddMp3(low);
        return;
    }
    // Once the capability is anything but Mp3NotCapable, a low bit rate is accepted whatever its
    // value.
    if (capability == Mp3Capable || low) {
        acceptQuality();
    } else if (capability == Mp3LimitedNoFile) {
        m_ui.message(Ui::Icon::Information, NoHighRateCodec);
        revertQuality();
    } else {
        // The dialogue's answer ends the choice itself, so this path returns before
        // endQualityChoice.
        askToExpandMp3();
        return;
    }
    endQualityChoice();
}

void QualityPanel::askToAddMp3(bool low)
{
    // The answer comes later through the callback; until then the chosen quality stays in the
    // panel, and endQualityChoice runs only inside the callback.
    m_ui.ask(AddMp3Question, [this, low](bool yes) {
        if (!yes) {
            revertQuality();
        } else {
            AddMP3Capability(m_settings.store());
            // A low rate needs only the added capability; a high one is accepted only if the
            // expansion also succeeds.
            if (low || ExpandMP3BitRate(m_settings.store(), fullCodec())) {
                acceptQuality();
            } else {
                m_ui.message(Ui::Icon::Information, NoHighRateCodec);
                revertQuality();
            }
        }
        endQualityChoice();
    });
}

void QualityPanel::askToExpandMp3()
{
    m_ui.ask(ExpandMp3Question, [this](bool yes) {
        if (yes && ExpandMP3BitRate(m_settings.store(), fullCodec()))
            acceptQuality();
        else
            revertQuality();
        endQualityChoice();
    });
}

void QualityPanel::acceptQuality()
{
    m_panel.setApplyEnabled(true);
}

void QualityPanel::revertQuality()
{
    // Reverting goes back to the stored quality, not to whatever was shown before this choice.
    const QString stored = m_settings.quality();
    m_panel.quality = stored.isEmpty() ? DefaultQualityName() : stored;
}

void QualityPanel::endQualityChoice()
{
    // Every choice, whether accepted or reverted, ends a running MP3 converter before the panel is
    // told of the change.
    TerminateByCaption(Mp3ConverterName, m_procRoot);
    m_panel.notifyChanged();
}

} // namespace korvanet
