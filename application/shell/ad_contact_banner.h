/*
 * A widget that shows one PromoSlot as three panels and opens their links through the shared
 * services.
 */
#pragma once

#include "backend/promo_slot.h"
#include "shell/app_services.h"

#include <QWidget>

class PromoPanel;

// The sponsored, volunteer and donation panels of the sign-in screen.
class AdContactBanner : public QWidget {
    Q_OBJECT
public:
    explicit AdContactBanner(AppServices services, QWidget* parent = nullptr);
    void setValues(const PromoSlot& values);
    const PromoSlot& values() const { return m_values; }

    // Answers from the stored values, not from the panel's visibility on screen, which also
    // depends on the parents.
    bool showRecruit() const;
    bool showDonate() const;
    void open();
    void openRecruit();
    void openDonate();

    PromoPanel* sponsoredPanel() const { return m_sponsored; }
    PromoPanel* recruitPanel() const { return m_recruit; }
    PromoPanel* donatePanel() const { return m_donate; }

private:
    void openAsGiven(const QString& link) const;

    AppServices m_services;
    PromoSlot m_values;
    // Created in the constructor and owned by Qt's parent link, so never deleted here.
    PromoPanel* m_sponsored = nullptr;
    PromoPanel* m_recruit = nullptr;
    PromoPanel* m_donate = nullptr;
};
