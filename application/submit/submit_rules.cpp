/*
 * Decides what the submit form shows and permits, in functions that read their arguments and hand
 * back a new value. A level and a user id go through gatesFor, and the resulting gates choose the
 * switches in visibleSocialSwitches and feed the buttons in actionStates. A switch change goes
 * through applySocialSwitch, which works on a copy of the flags, so the caller must store what it
 * returns. The other functions order the layout blocks and word the agency and incident type
 * choices.
 */
#include "submit/submit_rules.h"

#include "backend/json_read.h"

#include <QRegularExpression>

using JsonRead::trim;

// The result holds every id of the default order once, whatever was passed in. With defaults a, b,
// c an order of b, x, b keeps one b in the first pass, and the second adds a and c behind it.
QStringList SubmitRules::normalizeBlockOrder(const QStringList& order)
{
    QStringList out;
    for (const auto& raw : order) {
        const auto id = trim(raw);
        if (SubmitForm::kDefaultBlockOrder.contains(id) && !out.contains(id)) {
            out.append(id);
        }
    }
    for (const auto& id : SubmitForm::kDefaultBlockOrder) {
        if (!out.contains(id)) {
            out.append(id);
        }
    }
    return out;
}

QString SubmitRules::blockLabel(const QString& id)
{
    if (id == u"county") {
        return QStringLiteral("County");
    }
    if (id == u"dispatch_center") {
        return QStringLiteral("Dispatch Center");
    }
    if (id == u"departments") {
        return QStringLiteral("Departments");
    }
    if (id == u"incident_type") {
        return QStringLiteral("Incident Type");
    }
    if (id == u"location") {
        return QStringLiteral("Location");
    }
    return id;
}

QStringList SubmitRules::moveBlock(QStringList order, int from, int to)
{
    // The target may equal size(), which means the end of the list, while from must name an
    // existing row. A pair out of range leaves the order untouched.
    if (from < 0 || from >= order.size() || to < 0 || to > order.size()) {
        return order;
    }
    const auto item = order.takeAt(from);
    // Taking the row out shifts the later rows up by one, so a downward move inserts at to - 1.
    // Moving 0 to 3 in a, b, c, d leaves b, c, d and inserts at 2, giving b, c, a, d.
    order.insert(from < to ? to - 1 : to, item);
    return order;
}

SubmitRules::Gates SubmitRules::gatesFor(int level, qint64 userId)
{
    Gates g;
    // An id below 1 stands for no user and closes both posting gates, while the draft gate looks
    // at the level alone. A known user at level 3 gets Ondrel and drafts but not X.
    const bool known = userId >= 1;
    g.canToggleOndrel = known && level >= 3 && level <= 5;
    g.canToggleX = known && level >= 4 && level <= 5;
    g.canUseDrafts = level >= 2 && level <= 5;
    return g;
}

// The rule kept here is that postToVornOnly excludes the other targets: turning it on clears
// socialOnly, postToOndrel, postToX and postToVornX, and turning one of those on clears it in
// return.
SubmitForm::Social SubmitRules::applySocialSwitch(SubmitForm::Social s, SocialSwitch which, bool on)
{
    switch (which) {
    case SocialSwitch::IncludeSocialMedia:
        s.includeSocialMedia = on;
        if (!on) {
            s.socialOnly = s.postToVornOnly = s.postToX = s.postToVornX = false;
        }
        break;
    case SocialSwitch::SocialOnly:
        s.socialOnly = on;
        if (on) {
            s.includeSocialMedia = true;
            s.postToVornOnly = false;
        }
        break;
    case SocialSwitch::VornOnly:
        s.postToVornOnly = on;
        if (on) {
            s.includeSocialMedia = true;
            s.socialOnly = s.postToOndrel = s.postToX = s.postToVornX = false;
        }
        break;
    case SocialSwitch::Ondrel:
        s.postToOndrel = on;
        if (on) {
            s.postToVornOnly = false;
        }
        break;
    case SocialSwitch::QuarnX:
        s.postToX = on;
        if (on) {
            s.includeSocialMedia = true;
            s.postToVornOnly = false;
        }
        break;
    case SocialSwitch::VornX:
        s.postToVornX = on;
        if (on) {
            s.includeSocialMedia = true;
            s.postToVornOnly = false;
        }
        break;
    }
    return s;
}

namespace {
// Display handles of the two X accounts the major-incident switches mirror to.
const QString kQuarnXHandle = QStringLiteral("@QuarnAlerts");
const QString kVornXHandle = QStringLiteral("@VornWire");
} // namespace

QList<SubmitRules::SocialSwitchText> SubmitRules::visibleSocialSwitches(const Gates& gates)
{
    QList<SocialSwitchText> out = {
        {SocialSwitch::IncludeSocialMedia, QStringLiteral("Include Social Media"),
         QStringLiteral("Adds Facebook and other configured social posting to normal subscriber "
                        "delivery.")},
        {SocialSwitch::SocialOnly, QStringLiteral("Social Media Only — No Subscriber Alerts"),
         QStringLiteral("Posts socially while skipping subscriber email, SMS, and push delivery.")},
    };
    // VornOnly has no gate of its own and appears together with Ondrel. With gates from gatesFor
    // the X gate is open only when this one is too, so a user sees two, four or six switches.
    if (gates.canToggleOndrel) {
        out.append({SocialSwitch::VornOnly, QStringLiteral("Post to VORN ONLY"),
                    QStringLiteral("Level 3–5. Posts only to Vorn Wire Facebook and X. No "
                                   "subscriber push, email, or SMS alerts.")});
        out.append({SocialSwitch::Ondrel, QStringLiteral("Post to ONDREL"),
                    QStringLiteral("Posts the responding department list, time, county, incident "
                                   "description, and address to the ONDREL Facebook page.")});
    }
    if (gates.canToggleX) {
        out.append({SocialSwitch::QuarnX, QStringLiteral("Post to QUARN X — Major Incident"),
                    QStringLiteral("Level 4–5 only. Mirrors this incident's QUARN Facebook post "
                                   "to ") +
                        kQuarnXHandle + QStringLiteral(" when released.")});
        out.append({SocialSwitch::VornX, QStringLiteral("Post to VORN X — Major Incident"),
                    QStringLiteral("Level 4–5 only. Mirrors this incident's Vorn Wire Facebook "
                                   "post to ") +
                        kVornXHandle + QStringLiteral(" when released.")});
    }
    return out;
}

bool SubmitRules::socialValue(const SubmitForm::Social& s, SocialSwitch which)
{
    switch (which) {
    case SocialSwitch::IncludeSocialMedia:
        return s.includeSocialMedia;
    case SocialSwitch::SocialOnly:
        return s.socialOnly;
    case SocialSwitch::VornOnly:
        return s.postToVornOnly;
    case SocialSwitch::Ondrel:
        return s.postToOndrel;
    case SocialSwitch::QuarnX:
        return s.postToX;
    case SocialSwitch::VornX:
        return s.postToVornX;
    }
    return false;
}

QString SubmitRules::submittingLabel()
{
    return QStringLiteral("Submitting…");
}

SubmitRules::ActionStates SubmitRules::actionStates(const SubmitForm& form, int level,
                                                    const Gates& gates)
{
    ActionStates a;
    const auto& d = form.draft;
    // Without a loaded draft canSubmit and canEdit are ignored, so they do not hold back a new
    // form. With one loaded, canSubmit decides about sending and canEdit about saving.
    const bool loaded = d.loadedId.has_value();
    if (form.submitting) {
        a.submitLabel = submittingLabel();
    } else {
        a.submitLabel =
            level == 2 ? QStringLiteral("Submit For Approval") : QStringLiteral("Submit");
    }
    a.submitEnabled = !form.submitting && (!loaded || d.canSubmit);
    a.saveDraftShown = gates.canUseDrafts;
    a.saveDraftLabel =
        (!loaded || d.canEdit) ? QStringLiteral("Save Draft") : QStringLiteral("Read Only");
    a.saveDraftEnabled = !d.busy && !form.submitting && (!loaded || d.canEdit);
    a.deleteDraftShown = loaded;
    a.deleteDraftEnabled = !d.busy;
    a.resetEnabled = !form.submitting && !d.busy;
    a.switchesEnabled = !form.submitting;
    return a;
}

QString SubmitRules::agencyBlockTitle(const QString& kind, int selectedCount,
                                      const QStringList& names)
{
    if (selectedCount == 0) {
        if (kind == u"fire") {
            return QStringLiteral("Select Fire Departments");
        }
        if (kind == u"police") {
            return QStringLiteral("Select Police Agencies");
        }
        return QStringLiteral("Select EMS Agencies");
    }
    if (selectedCount == 1) {
        // Count and names come in separately, so one selected agency may arrive without a name.
        // The count stands in then, because first() must not be called on an empty list.
        return names.isEmpty() ? QStringLiteral("1 selected") : names.first();
    }
    return QStringLiteral("%1 selected").arg(selectedCount);
}

QString SubmitRules::agencyBlockSubtitle(const QStringList& names)
{
    if (names.size() <= 2) {
        return names.join(QStringLiteral(", "));
    }
    // Two names are spelled out and the rest counted, so five names give the first two and "+ 3
    // more".
    return names.mid(0, 2).join(QStringLiteral(", ")) +
           QStringLiteral(" + %1 more").arg(names.size() - 2);
}

bool SubmitRules::needsFireConfirmation(const QList<IncidentType>& types, qint64 selectedTypeId)
{
    QString joined;
    for (const auto& t : types) {
        if (t.id == selectedTypeId) {
            joined += t.name;
        }
    }
    static const QRegularExpression notAlnum(QStringLiteral("[^a-z0-9]"));
    // Case, spaces and punctuation are dropped so that spellings of one type compare equal:
    // "Structure Fire w/ Entrapment" becomes structurefirewentrapment. Lowering comes first
    // because the pattern would remove capitals. An id that matches no type leaves an empty key
    // and asks for no confirmation.
    const auto key = joined.toLower().remove(notAlnum);
    return key == u"workingfire" || key == u"structurefire" || key == u"structurefirewentrapment" ||
           key == u"structurefirewithentrapment";
}

QString SubmitRules::selectedTypeName(const QList<IncidentType>& types, qint64 selectedTypeId)
{
    for (const auto& t : types) {
        if (t.id == selectedTypeId) {
            // The first match decides. Its name is trimmed only for the blank test, and the stored
            // spelling is returned.
            return trim(t.name).isEmpty() ? QString() : t.name;
        }
    }
    return {};
}
