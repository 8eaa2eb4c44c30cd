#include "submit/submit_form.h"

#include "submit/address_rules.h"

QString SubmitForm::state() const
{
    return JsonRead::trim(location.state).toUpper();
}

bool SubmitForm::isHomeState() const
{
    return AddressRules::isHomeState(location.state);
}
