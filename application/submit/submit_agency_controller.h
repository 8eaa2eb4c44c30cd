#pragma once

#include "submit/submit_state.h"

#include <QObject>

class SubmitController;

// The responding agencies and the dispatch centre: the directory loads per county, the sheets'
// and typeaheads' selection steps, and the choice of a centre.
class SubmitAgencyController : public QObject {
    Q_OBJECT
public:
    SubmitAgencyController(SubmitState& state, SubmitController& hub);

    QStringList agencyCountyScope() const;
    // Loads one kind for the counties; yields the centre names its replies named. Only the
    // latest load of a kind applies its result.
    QCoro::Task<QStringList> fetchAgenciesForKind(QString kind, QStringList counties);
    QCoro::Task<> fetchAllAgenciesForCountyName(QString county);
    QCoro::Task<> ensureDispatchCenterDirectoryLoaded();
    QCoro::Task<> ensureAgencyListLoaded(QString kind);
    QCoro::Task<> setIncludeOtherDispatchCenters(bool on);
    QCoro::Task<> setIncludeAdjacentCounties(bool on);
    // The agency sheet: a row tap, a mark tap, "Clear Selection".
    QCoro::Task<> tapAgencyRow(QString kind, QString id);
    QCoro::Task<> tapAgencyMark(QString kind, QString id);
    QCoro::Task<> clearAgencySelection(QString kind);
    QCoro::Task<> syncCountyDispatchFromSelectedAgencies();
    void setAgencyQuery(const QString& kind, const QString& query);
    // Typed into a kind's field: kept as typed, the automatic choice follows after a pause.
    void setAgencyTypeaheadText(const QString& kind, const QString& text);
    bool agencyAutoselectPending(const QString& kind) const;
    // Before a sheet or picker opens: false when it must not open.
    QCoro::Task<bool> prepareAgencySheet(QString kind);
    QCoro::Task<bool> prepareDispatchCenterPicker();
    void setDispatchCenterQuery(const QString& query);
    void setDispatchCenterTypeaheadText(const QString& text);
    bool dispatchCenterAutoselectPending() const;
    QStringList countiesForDispatchCenter(const QString& name) const;
    QCoro::Task<> applyDispatchCenterSelection(QString name);

    // The county changed: the kinds' pending choices and loads under way belong to the old one.
    void forgetKindLoads();
    // The county and centre are gone: also the centre's pending choice and list load.
    void forgetLoads();
    void cancelTimers();

private:
    QCoro::Task<> loadDispatchCenterChoices();
    void selectAgencyFromUi(const QString& kind, const QString& id);
    void setAgencyFieldText(const QString& kind, const QString& text);
    void cancelAgencyTimers();
    void scheduleAgencyTypeaheadAutoselect(const QString& kind);
    QCoro::Task<> runAgencyAutoselect(QString kind);
    void scheduleDispatchCenterTypeaheadAutoselect();
    QCoro::Task<> runDispatchCenterAutoselect();

    SubmitState& m_s;
    SubmitController& m_hub;
    // fire, police, EMS: pending automatic choices and the number of each kind's latest load
    ScheduledHandle m_agencyTypeaheadTimers[3];
    int m_agencyLoadSeq[3] = {0, 0, 0};
    // The latest change of the centre list (county-wide load or directory load).
    int m_centerLoadSeq = 0;
    ScheduledHandle m_dispatchCenterTypeaheadTimer;
};
