#include "submit/submit_audio_controller.h"

#include "platform/errors.h"
#include "scanner/scanner_api.h"
#include "submit/submit_audio_rules.h"

#include <QPointer>

using JsonRead::trim;

SubmitAudioController::SubmitAudioController(SubmitState& state) : m_s(state) {}

void SubmitAudioController::setSelectedCall(const std::optional<ScannerCall>& call)
{
    m_s.notePick();
    m_s.form.audio.selectedCall = call;
    m_s.notify(SubmitFacet::Audio);
}

void SubmitAudioController::setAudioCounty(const std::optional<QString>& county)
{
    const auto t = county ? trim(*county) : QString();
    m_s.form.audio.county = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    m_s.notify(SubmitFacet::Audio);
}

QCoro::Task<> SubmitAudioController::prepareAudioPicker()
{
    setAudioCounty(m_s.form.county.name);
    co_await loadScannerAudioChoices();
}

QCoro::Task<> SubmitAudioController::loadScannerAudioChoices()
{
    QPointer<SubmitAudioController> self(this);
    if (!m_s.alive()) {
        co_return;
    }
    auto& a = m_s.form.audio;
    const int seq = ++a.requestSeq;
    a.choicesLoading = true;
    a.choices.clear();
    a.choicesError.reset();
    m_s.notify(SubmitFacet::Audio);
    const auto token = m_s.token();
    const auto latest = [this, &self, seq]() {
        return self && m_s.alive() && seq == m_s.form.audio.requestSeq;
    };
    try {
        const auto calls = co_await ScannerApi::fetchAttachmentCalls(a.county, token);
        if (latest()) {
            m_s.form.audio.choices = SubmitAudio::usable(calls);
        }
    } catch (const std::exception& e) {
        // The reply's own text, when it could not be read, is for the log; the sheet says so in
        // words. The form may be gone by now: the token the request carried is masked all the
        // same.
        const QString reason = self ? m_s.withoutSecrets(fullText(e)) : fullText(e);
        qWarning("[submit audio] %s", qUtf8Printable(ScannerApi::redacted(reason, token)));
        if (latest()) {
            m_s.form.audio.choices.clear();
            // The scanner key and the token never reach a shown text.
            m_s.form.audio.choicesError = QStringLiteral("Unable to load recent dispatch audio: ") +
                                          ScannerApi::redacted(displayText(e), token);
        }
    }
    if (latest()) {
        m_s.form.audio.choicesLoading = false;
        m_s.notify(SubmitFacet::Audio);
    }
}

void SubmitAudioController::chooseAudioCall(const ScannerCall& call)
{
    m_s.notePick();
    m_s.form.audio.selectedCall = call;
    m_s.form.audio.choicesError.reset();
    m_s.notify(SubmitFacet::Audio);
}
