// The quality choice and its MP3 codec dialogue.
#include "app/SettingsPanelController.h"

#include "base/Log.h"
#include "base/Ui.h"
#include "encoder/Mp3Capability.h"
#include "encoder/QualityProfiles.h"
#include "settings/Settings.h"

namespace korvanet {
namespace {

const QString AddMp3Question = QStringLiteral(
    "このコンピュータにはMP3のコーデックを利用するための設定がなされていません。\n"
    "設定を変更し、利用可能にしますか？");
const QString ExpandMp3Question = QStringLiteral(
    "このコンピュータには56Kbpsより高いビットレートのMP3コーデックを利用するための設定がなされていません。\n"
    "設定を変更し、利用可能にしますか？");
const QString NoHighRateCodec = QStringLiteral(
    "このコンピュータには56Kbpsより高いビットレートでMP3のエンコードをするためのコーデックがありません。\n"
    "高ビットレートのMP3エンコードを行うには、Windows Media Player 10以降をインストールしてください。");

} // namespace

// The choice is stored first; revertQuality may later overwrite it with the stored one. A quality
// that is not MP3 needs no codec check and ends the choice at once.
void SettingsPanelController::Combo3_Click(const QString &quality)
{
    m_panel.quality = quality;
    if (!IsMp3Quality(quality)) {
        acceptQuality();
        endQualityChoice();
        return;
    }
    chooseMp3Quality(IsLowMp3BitRate(quality));
}

// The two branches that open a question return early and leave endQualityChoice to the answer's
// callback. The converter hook and panel notice therefore come only once the user has answered. A
// low rate is accepted for any capability except not-capable.
void SettingsPanelController::chooseMp3Quality(bool low)
{
    // A missing hook counts as no full codec instead of calling an empty function.
    const bool fullCodec = m_hooks.fullMp3CodecPresent && m_hooks.fullMp3CodecPresent();
    const QString capability = MP3Capability(m_settings.store(), fullCodec);
    qCInfo(lcApp).noquote() << "MP3 quality" << m_panel.quality << "chosen; the codec is" << capability;
    if (capability == Mp3NotCapable) {
        askToAddMp3(low);
        return;
    }
    // For example, a limited codec with a low rate is accepted. Limited-no-file with a high rate
    // shows a message and reverts. Any other capability with a high rate asks to expand.
    if (capability == Mp3Capable || low) {
        acceptQuality();
    } else if (capability == Mp3LimitedNoFile) {
        m_ui.message(Ui::Icon::Information, NoHighRateCodec);
        revertQuality();
    } else {
        askToExpandMp3();
        return;
    }
    endQualityChoice();
}

void SettingsPanelController::askToAddMp3(bool low)
{
    // low is captured by value, so the callback uses the rate chosen when the question was asked.
    m_ui.ask(AddMp3Question, [this, low](bool yes) {
        if (!yes) {
            revertQuality();
        } else {
            AddMP3Capability(m_settings.store());
            const bool fullCodec = m_hooks.fullMp3CodecPresent && m_hooks.fullMp3CodecPresent();
            // Codec presence is read again after the capability is added. Short-circuiting means
            // ExpandMP3BitRate runs only for a high rate.
            if (low || ExpandMP3BitRate(m_settings.store(), fullCodec)) {
                acceptQuality();
            } else {
                m_ui.message(Ui::Icon::Information, NoHighRateCodec);
                revertQuality();
            }
        }
        endQualityChoice();
    });
}

void SettingsPanelController::askToExpandMp3()
{
    m_ui.ask(ExpandMp3Question, [this](bool yes) {
        const bool fullCodec = m_hooks.fullMp3CodecPresent && m_hooks.fullMp3CodecPresent();
        if (yes && ExpandMP3BitRate(m_settings.store(), fullCodec))
            acceptQuality();
        else
            revertQuality();
        endQualityChoice();
    });
}

void SettingsPanelController::acceptQuality()
{
    m_panel.setApplyEnabled(true);
}

void SettingsPanelController::revertQuality()
{
    const QString stored = m_settings.quality();
    // An empty stored quality falls back to the default name, so an unset setting shows the
    // default.
    m_panel.quality = stored.isEmpty() ? DefaultQualityName() : stored;
}

void SettingsPanelController::endQualityChoice()
{
    // The hook is optional and runs before the panel is told to refresh, whether the quality was
    // accepted or reverted.
    if (m_hooks.terminateConverter)
        m_hooks.terminateConverter();
    m_panel.notifyChanged();
}

} // namespace korvanet
