// The submit controller's dispatch audio: the recordings offered for attachment.
#include "backend/app_session.h"
#include "platform/errors.h"
#include "scanner/scanner_api.h"
#include "submit/submit_audio_rules.h"
#include "submit/submit_controller.h"

using JsonRead::trim;

void SubmitController::setAudioCounty(const std::optional<QString>& county)
{
    const auto t = county ? trim(*county) : QString();
    // A county of blanks is stored as none, just like a missing one.
    m_form.audio.county = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    notify(SubmitFacet::Audio);
}

QCoro::Task<> SubmitController::prepareAudioPicker()
{
    // Must come before the load, which reads this county. It replaces a filter set earlier.
    setAudioCounty(m_form.county.name);
    co_await loadScannerAudioChoices();
}

QCoro::Task<> SubmitController::loadScannerAudioChoices()
{
    QPointer<SubmitController> self(this);
    if (!alive()) {
        co_return;
    }
    auto& a = m_form.audio;
    // Each load takes the next number. If load 5 starts while 4 is under way, only 5 may write,
    // whichever reply comes last.
    const int seq = ++a.requestSeq;
    a.choicesLoading = true;
    a.choices.clear();
    a.choicesError.reset();
    notify(SubmitFacet::Audio);
    const auto& session = AppSession::I().token();
    const auto token = session ? trim(*session) : QString();
    // The order of the tests matters: after a wait the controller may be gone, and then neither
    // alive() nor m_form may be touched.
    const auto latest = [this, &self, seq]() {
        return self && alive() && seq == m_form.audio.requestSeq;
    };
    try {
        const auto calls = co_await ScannerApi::fetchAttachmentCalls(a.county, token);
        if (latest()) {
            m_form.audio.choices = SubmitAudio::usable(calls);
        }
    } catch (const std::exception& e) {
        if (latest()) {
            m_form.audio.choices.clear();
            // The scanner key and the token never reach a shown text.
            m_form.audio.choicesError = QStringLiteral("Unable to load recent dispatch audio: ") +
                                        ScannerApi::redacted(fullText(e), token);
        }
    }
    // An overtaken load leaves the flag alone, since the newer one is still running and clears it
    // itself.
    if (latest()) {
        m_form.audio.choicesLoading = false;
        notify(SubmitFacet::Audio);
    }
}

void SubmitController::chooseAudioCall(const ScannerCall& call)
{
    m_form.audio.selectedCall = call;
    m_form.audio.choicesError.reset();
    notify(SubmitFacet::Audio);
}
