#pragma once

#include "backend/nelvo_deployments.h"

#include <QList>
#include <QString>

// The catalogue compiled into the program: the demo entry, then the production entry.
// Defined in a generated file of its own (deployment data are build settings).
const QList<NelvoDeployment>& nelvoDeploymentCatalog();

// The operating company's full name, for the production splash owner line.
QString nelvoCompanyFullName();
