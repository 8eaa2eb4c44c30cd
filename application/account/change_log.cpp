/*
 * Supplies the entries of the change log, either from a fixed list or from the server's objects.
 * fromServer() reads each object leniently, drops those too incomplete to show, and turns to
 * builtIn() when nothing is left. The two sources are not mixed: a single usable server entry
 * replaces the whole fixed list.
 */
#include "account/change_log.h"

const QList<ChangeLogEntry>& ChangeLog::builtIn()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid between calls.
    static const QList<ChangeLogEntry> entries = {
        {QStringLiteral("2026-11-18"), QStringLiteral("Account tab"),
         QStringLiteral(
             "Profile, delivery preferences and alert filters are edited in one place.")},
        {QStringLiteral("2026-10-30"), QStringLiteral("Quiet hours"),
         QStringLiteral(
             "Quiet hours are saved to the account and honoured by live alert routing.")},
        {QStringLiteral("2026-12-02"), QStringLiteral("Alert servers"),
         QStringLiteral("The alert server can be changed from the account page at any time.")},
        {QStringLiteral("2026-09-14"), QStringLiteral("Department filters"),
         QStringLiteral("Departments are chosen county by county with a search field.")},
        {QStringLiteral("2026-09-01"), QStringLiteral("Incident type filters"),
         QStringLiteral("Alerts can be limited to the incident types that matter to you.")},
        {QStringLiteral("2026-08-12"), QStringLiteral("Scanner audio"),
         QStringLiteral("Live scanner calls play in order with a history of recent calls.")},
        {QStringLiteral("2026-07-20"), QStringLiteral("Tab order"),
         QStringLiteral("The tabs of the bar can be dragged into the order you prefer.")},
        {QStringLiteral("2026-06-03"), QStringLiteral("Themes"),
         QStringLiteral("Four colour themes are available from the account page.")},
        {QStringLiteral("2026-05-15"), QStringLiteral("SMS consent"),
         QStringLiteral("Text-message alerts now record a two-step consent before they start.")},
        {QStringLiteral("2026-04-08"), QStringLiteral("Faster feed"),
         QStringLiteral("The incident feed refreshes in place without redrawing every card.")},
        {QStringLiteral("2026-02-21"), QStringLiteral("Desktop release"),
         QStringLiteral("Nelvo Alerts runs as a desktop program with the full incident feed.")},
    };
    return entries;
}

QList<ChangeLogEntry> ChangeLog::fromServer(const QList<Json>& objects)
{
    // Trimming happens before the emptiness test below, so a field holding just spaces counts as
    // missing.
    const auto text = [](const Json* value) {
        return JsonRead::trim(JsonRead::textOrEmpty(value));
    };
    QList<ChangeLogEntry> entries;
    for (const Json& object : objects) {
        ChangeLogEntry entry{text(JsonRead::member(object, "date")),
                             text(JsonRead::member(object, "title")),
                             text(JsonRead::firstOf(object, {"note", "summary"}))};
        // A date with a note but no title is kept; a title and a note without a date are skipped.
        // The date is tested for presence alone, not for its format.
        if (entry.date.isEmpty() || (entry.title.isEmpty() && entry.note.isEmpty())) {
            continue;
        }
        entries.append(entry);
    }
    // Covers an empty answer as well as one whose objects were all skipped, so callers get a list
    // with entries either way.
    return entries.isEmpty() ? builtIn() : entries;
}
