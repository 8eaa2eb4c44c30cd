#pragma once

#include "backend/json_read.h"
#include "shell/app_services.h"
#include "submit/submit_audio_rules.h"
#include "ui/panel.h"

#include <QCoroTask>
#include <QList>

class QLabel;
class QPushButton;
class Screen;
class SubmitController;

// The "Dispatch Audio" card: the chosen recording, "Choose Audio"/"Change" and "Remove Audio".
class SubmitAudioCard : public Panel {
    Q_OBJECT
public:
    SubmitAudioCard(SubmitController* controller, Screen* screen, AppServices services,
                    QWidget* parent = nullptr);
    void sync();

    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* channelLabel() const { return m_channel; }
    QLabel* metaLabel() const { return m_meta; }

private:
    void keepCallRoom(bool keep);

    SubmitController* m_controller;
    Screen* m_screen;
    AppServices m_services;
    QPushButton* m_choose = nullptr;
    QPushButton* m_remove = nullptr;
    QWidget* m_callRows = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_channel = nullptr;
    QLabel* m_meta = nullptr;
};

namespace SubmitAudioPicker {
// Loads the county's recordings, then shows the "Choose Audio" sheet; ends when it closes.
QCoro::Task<> show(Screen* screen, SubmitController* controller, AppServices services);
// The "Suggested Dispatch Audio" dialog; nothing when no suggestion can be read.
QCoro::Task<> showSuggestions(Screen* screen, QList<Json> suggestions, AppServices services);
// Hands the suggestion's address to the services' link opener; nothing for a blank or unreadable
// one.
void openSuggestion(const AppServices& services,
                    const SubmitAudio::SubmitAudioSuggestion& suggestion);
} // namespace SubmitAudioPicker
