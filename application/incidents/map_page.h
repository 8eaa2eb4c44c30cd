#pragma once

#include "incidents/recent_incident.h"
#include "shell/app_services.h"
#include "ui/screen.h"
#include "ui/tile_math.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class BusyIndicator;
class Panel;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TileMapView;

// The Map tab: the incidents of the last 24 hours that carry usable coordinates, as coloured
// pins on a street map, with a legend, the newest mapped incidents and a card for the picked
// one. Loads when built and on "Refresh" only; it does not poll.
class MapPage : public Screen {
    Q_OBJECT
public:
    static constexpr int kMapHeight = 360;
    static constexpr int kRecentRows = 8;
    static constexpr TileMath::LatLng kStartCentre{42.9, -78.75};
    static constexpr double kStartZoom = 8.8;

    explicit MapPage(const AppServices& services, QWidget* parent = nullptr);
    ~MapPage() override;

    // Where an incident goes on the map; nothing without a usable coordinate.
    static std::optional<TileMath::LatLng> latLngFor(const RecentIncident& incident);
    // The incidents that have a coordinate, in list order.
    static QList<RecentIncident> mappableIncidents(const QList<RecentIncident>& incidents);
    // The pin colour by the words of the type, fire words first: orange, green for medical,
    // light blue for police, purple for the rest. Words inside longer words count.
    static QColor colorFor(const QString& type);

    // Loads the incidents unless a load runs; a successful load clears the selection and fits
    // the camera to the points after the next frame.
    QCoro::Task<void> loadIncidents();

    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    const QList<RecentIncident>& incidents() const { return m_incidents; }
    const std::optional<RecentIncident>& selected() const { return m_selected; }
    void select(qint64 id);
    void clearSelection();
    TileMapView* mapView() const { return m_map; }
    QPushButton* refreshButton() const { return m_refresh; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The next or previous mappable incident after the selected one, chosen from the keyboard.
    void selectNext(int step);
    void styleMapFrame();
    void moveToFit(const QList<RecentIncident>& incidents);
    void refreshView();
    void rebuildBelowMap();
    QWidget* buildRecentCard(const QList<RecentIncident>& mappable);
    QWidget* buildSelectedCard(const RecentIncident& incident);

    AppServices m_services;
    bool m_loading = false;
    std::optional<QString> m_error;
    QList<RecentIncident> m_incidents;
    std::optional<RecentIncident> m_selected;

    QPushButton* m_refresh = nullptr;
    TileMapView* m_map = nullptr;
    BusyIndicator* m_busy = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyError = nullptr;
    QLabel* m_emptyText = nullptr;
    QVBoxLayout* m_belowMap = nullptr;
    QWidget* m_belowCard = nullptr;
};

// The Map tab's page, as the tab shell builds it.
Screen* makeMapPage(const AppServices& services);
