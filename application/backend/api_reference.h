#pragma once

#include "backend/api.h"

#include <QStringList>

namespace Api {

// No token: an empty list without asking.
QCoro::Task<QList<Json>> fetchQuickDispatchButtons(QString token);
QCoro::Task<void> saveQuickDispatchButtons(QList<Json> buttons, QString token);
QCoro::Task<QStringList> fetchCounties(std::optional<QString> token);
QCoro::Task<QList<Json>> fetchDepartmentsForCounty(QString countyName);
QCoro::Task<QList<Json>> fetchIncidentTypesRaw(std::optional<QString> token);
QCoro::Task<QList<Json>> fetchIncidentTypes(std::optional<QString> token);
// {"county_name": ..., "fips": ...}, either possibly empty.
QCoro::Task<Json> lookupCountyByZip(QString zip);
QList<Json> extractQuickButtons(const std::optional<Json>& decoded);

} // namespace Api
