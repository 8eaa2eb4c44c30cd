/*
 * Derives both state answers from the location's text on each call, storing nothing.
 */
#include "submit/submit_form.h"

#include "region/region_counties.h"

QString SubmitForm::state() const
{
    return JsonRead::trim(location.state).toUpper();
}

bool SubmitForm::isHomeState() const
{
    return RegionCounties::isHomeState(location.state);
}
