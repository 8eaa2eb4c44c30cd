#pragma once

#include "submit/submit_state.h"

#include <QObject>

class SubmitController;

// The form's place: street, city and state with the city typeahead, the county (typed, picked or
// kept aside while the state is another one), and the map point set by a tap or a GPS fix.
class SubmitLocationController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCountyLookupDelay{650};
    static constexpr std::chrono::milliseconds kMapPreviewDelay{650};
    static constexpr std::chrono::milliseconds kMapPreviewFirstDelay{120};

    SubmitLocationController(SubmitState& state, SubmitController& hub);

    // ---- address ----
    void setStreet(const QString& text);
    void setCity(const QString& text);
    void setState(const QString& text);
    void applyCitySelection(const QString& city);
    QCoro::Task<QStringList> fetchCitySuggestions(int limit, QString query);
    // Stores a picker's answer as the suggestions.
    void setCitySuggestions(const QStringList& cities);
    void setCityQuery(const QString& query);
    bool cityAutoselectPending() const;
    // After the county or the centre changed: the city list follows it after a pause.
    void scheduleCityTypeaheadAutoselect();

    // ---- county ----
    void setCountyTypeaheadText(const QString& text); // typed
    void setCountyManual(const QString& name);
    void setAutoCountyFromAddress(bool on);
    bool countyAutoselectPending() const;

    // ---- map ----
    // A tap on the map: the incident point there at zoom 14.
    void setMapPointFromTap(double lat, double lon);
    // One fix from the geolocation plug-in; its refusals through the toast.
    QCoro::Task<> useGps();
    // The address preview, debounced. There is no address lookup service on this platform, so
    // the preview never moves the map; the pacing stays for one plugged in later.
    void scheduleMapUpdate(bool initial = false);
    bool mapUpdatePending() const;
    QCoro::Task<> geocodeForMapPreview();
    // The Locate button: the preview, and a message through the toast when it finds no position,
    // so that a press is never met with silence.
    QCoro::Task<> locate();

    // A form filled from elsewhere (a draft): the pending typeaheads and the values held aside
    // for the home state belong to the form that was there.
    void dropPending();
    // The place of a new form: empty address in the home state, no county, the default point.
    void reset();
    void cancelTimers();

private:
    void onAddressChanged();
    void handleStateChange();
    void clearCountyAndAgency();
    QCoro::Task<> runCityAutoselect(QString typed);
    void scheduleCountyTypeaheadAutoselect();
    void scheduleCountyLookupFromAddress();

    SubmitState& m_s;
    SubmitController& m_hub;
    // Held aside while the state field is outside the home state, put back when it returns.
    struct HomeStateValues {
        SubmitForm::County county;
        SubmitForm::DispatchCenter dispatchCenter;
        SubmitForm::Agencies agencies;
    };
    std::optional<HomeStateValues> m_heldHomeValues;

    ScheduledHandle m_cityTypeaheadTimer;
    ScheduledHandle m_countyTypeaheadTimer;
    ScheduledHandle m_countyLookupTimer;
    ScheduledHandle m_mapUpdateTimer;
};
