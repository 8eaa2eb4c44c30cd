#pragma once

#include "scanner/media_prefs.h"

#include <QWidget>

class MediaHost;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The "Presets" section: the name field, "Save Current Mix" and one card per saved preset.
class MediaPresetsPanel : public QWidget {
    Q_OBJECT
public:
    explicit MediaPresetsPanel(MediaHost* page);
    void refresh();
    void clearName();

    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* currentLabel() const { return m_current; }
    // The preset cards, in list order ("Apply" and "Delete" are their buttons).
    QList<QWidget*> cards() const { return m_cards; }

private:
    MediaHost* m_page;
    QLineEdit* m_name = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_empty = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    QList<QWidget*> m_cards;
    QList<ScannerPreset> m_shown;
    QList<QString> m_shownSummaries;
    bool m_shownBusy = false;
};
