#pragma once

#include "submit/submit_state.h"

#include <QObject>

// The dispatch audio attached to the incident: the chosen call and the recordings offered for
// the picker's county.
class SubmitAudioController : public QObject {
    Q_OBJECT
public:
    explicit SubmitAudioController(SubmitState& state);

    void setSelectedCall(const std::optional<ScannerCall>& call);
    // Reloads the recordings offered for the sheet's county; only the latest load writes.
    QCoro::Task<> loadScannerAudioChoices();
    // The sheet's county filter; none means every county.
    void setAudioCounty(const std::optional<QString>& county);
    // Before the sheet opens: its county from the form's, then a load.
    QCoro::Task<> prepareAudioPicker();
    // A recording chosen in the sheet; clears the sheet's load error.
    void chooseAudioCall(const ScannerCall& call);

private:
    SubmitState& m_s;
};
