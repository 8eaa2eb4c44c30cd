/*
 * Keeps the catalogue of backend installations and the selection made from it. m_catalog starts as
 * the compiled-in list, is replaced by the stored one and then by a fetched one; both pass through
 * readEntries() and canonicalize(). load() restores the catalogue, settles the selection and,
 * unless it has just auto-selected an entry, awaits refreshCatalog(), which tries the source
 * addresses in turn until one gives a usable list. Restored scanner keys wait protected in
 * m_sealedKeys, so that table must change together with m_catalog, followed by holdScannerKeys().
 */
#include "backend/nelvo_deployments.h"

#include "backend/json_read_flags.h"
#include "backend/nelvo_deployment_catalog.h"
#include "platform/credential_protector.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/preference_store.h"
#include "platform/redact.h"

#include <QDebug>
#include <QHostAddress>
#include <QSet>
#include <utility>

using namespace JsonRead;

namespace {
// Not owned. While it is set, I() returns it in place of the program's own store.
NelvoDeploymentStore* g_testStore = nullptr;

QString readText(const Json& o, const char* key)
{
    return trim(textOrEmpty(member(o, key)));
}

// The second spelling counts when the first is missing or blank after trimming: {"siteURLString":
// " ", "siteUrl": "x"} reads as "x".
QString readText2(const Json& o, const char* first, const char* second)
{
    const auto a = readText(o, first);
    return a.isEmpty() ? readText(o, second) : a;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // QHostAddress only parses numeric addresses and looks no name up, so any other host name
    // gives a null address and is refused, even if it would resolve to this computer.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A base that came over the network decides where the password, the token and the scanner key
// go: https only, so that nobody on the way can read or redirect them. Plain http stays possible
// to this computer itself (a local proxy, the tests' servers), where nothing crosses a wire.
bool isSafeNetworkBase(const QString& text)
{
    const QUrl url(text);
    if (!Http::isWebAddress(url)) {
        return false;
    }
    return url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ||
           isLoopbackHost(url.host());
}

// Entries of a fetched or stored catalogue; the compiled-in ones keep what the build says.
bool hasSafeBases(const NelvoDeployment& d)
{
    // The scanner base is optional, so an empty one does not cost the entry its place; a filled
    // one must meet the same rule as the API base.
    return isSafeNetworkBase(d.apiBaseURLString) &&
           (d.scannerBaseURLString.isEmpty() || isSafeNetworkBase(d.scannerBaseURLString));
}

// Stored data are read with the limits of a reply: a text no catalogue reply could have carried
// is not one this store wrote.
bool withinReplyLimit(const QString& text)
{
    return text.size() <= Http::defaultReplyLimit();
}

// The stored catalogue with its scanner keys decrypted, or nothing when the text is not the one
// this store would write for `entries` entries: not an array of that many objects, a key stored
// in the clear (from an earlier version, to be stored protected) or a key that no longer
// decrypts.
std::optional<Json> storedCatalogInTheClear(const QString& text, qsizetype entries)
{
    if (!withinReplyLimit(text)) {
        return std::nullopt;
    }
    auto parsed = parse(trim(text));
    // The count is compared before any key is opened, so a catalogue that has grown or shrunk is
    // recognised without the cost of decrypting.
    if (!parsed || !parsed->is_array() || qsizetype(parsed->size()) != entries) {
        return std::nullopt;
    }
    // A single unsuitable entry rejects the whole text, which makes persistCatalog() write all of
    // it anew.
    for (auto& item : *parsed) {
        if (!item.is_object()) {
            return std::nullopt;
        }
        const auto key = textForm(member(item, "scannerAPIKey"));
        if (!key || !CredentialProtector::isProtected(*key)) {
            return std::nullopt;
        }
        const auto plain = CredentialProtector::unprotect(*key);
        if (!plain) {
            return std::nullopt;
        }
        // Changed in place, so that the array can be compared directly with one built from
        // toJson().
        item["scannerAPIKey"] = plain->toStdString();
    }
    return parsed;
}

// The first entries of a catalogue, as many as one is read with.
QList<NelvoDeployment> readEntries(const Json& array)
{
    QList<NelvoDeployment> out;
    qsizetype seen = 0;
    for (const auto& item : array) {
        // Counts every element, also those skipped below, so the limit bounds the work and not the
        // result: of 1200 elements with 10 refused among the first 1000, 990 are returned.
        if (++seen > NelvoDeploymentStore::maxCatalogEntries) {
            break;
        }
        if (item.is_object()) {
            auto d = NelvoDeployment::fromJson(item);
            if (hasSafeBases(d)) {
                out << d;
            }
        }
    }
    return out;
}
} // namespace

// Rejects nothing itself: missing texts become empty, and the callers drop entries with unsuitable
// bases or a blank id afterwards.
NelvoDeployment NelvoDeployment::fromJson(const Json& o)
{
    NelvoDeployment d;
    d.id = readText(o, "id");
    d.organizationName = readText(o, "organizationName");
    d.shortCode = readText(o, "shortCode");
    // A real JSON boolean is taken as it is; any other form is read as a word, trimmed and in
    // lower case.
    if (const auto* flag = member(o, "autoSelectByDefault"); flag && flag->is_boolean()) {
        d.autoSelectByDefault = flag->get<bool>();
    } else {
        const auto t = trim(textOrEmpty(flag)).toLower();
        d.autoSelectByDefault = boolish(t, YesNo);
    }
    d.supportEmail = readText(o, "supportEmail");
    d.alertsEmail = readText(o, "alertsEmail");
    d.marketingDescription = readText(o, "marketingDescription");
    d.siteURLString = readText2(o, "siteURLString", "siteUrl");
    d.siteWWWURLString = readText2(o, "siteWWWURLString", "siteWwwUrl");
    d.apiBaseURLString = readText2(o, "apiBaseURLString", "apiBaseUrl");
    d.scannerBaseURLString = readText2(o, "scannerBaseURLString", "scannerBaseUrl");
    d.scannerAPIKey = readText2(o, "scannerAPIKey", "scannerApiKey");
    d.portalURLString = readText2(o, "portalURLString", "portalUrl");
    d.recruitURLString = readText2(o, "recruitURLString", "recruitUrl");
    d.privacyURLString = readText2(o, "privacyURLString", "privacyUrl");
    d.termsURLString = readText2(o, "termsURLString", "termsUrl");
    d.changelogURLString = readText2(o, "changelogURLString", "changelogUrl");
    d.storeURLString = readText2(o, "storeURLString", "storeUrl");
    d.donateURLString = readText2(o, "donateURLString", "donateUrl");
    d.welcomeFactSource = readText(o, "welcomeFactSource");
    d.databaseReference = readText(o, "databaseReference");
    d.databaseSchemaName = readText(o, "databaseSchemaName");
    return d;
}

// Writes only the first of the spellings fromJson() knows, so the result reads back to the same
// fields. The scanner key is in the clear here; whoever stores the object must replace it first.
Json NelvoDeployment::toJson() const
{
    auto s = [](const QString& v) { return v.toStdString(); };
    Json j = Json::object();
    j["id"] = s(id);
    j["organizationName"] = s(organizationName);
    j["shortCode"] = s(shortCode);
    j["autoSelectByDefault"] = autoSelectByDefault;
    j["supportEmail"] = s(supportEmail);
    j["alertsEmail"] = s(alertsEmail);
    j["marketingDescription"] = s(marketingDescription);
    j["siteURLString"] = s(siteURLString);
    j["siteWWWURLString"] = s(siteWWWURLString);
    j["apiBaseURLString"] = s(apiBaseURLString);
    j["scannerBaseURLString"] = s(scannerBaseURLString);
    j["scannerAPIKey"] = s(scannerAPIKey);
    j["portalURLString"] = s(portalURLString);
    j["recruitURLString"] = s(recruitURLString);
    j["privacyURLString"] = s(privacyURLString);
    j["termsURLString"] = s(termsURLString);
    j["changelogURLString"] = s(changelogURLString);
    j["storeURLString"] = s(storeURLString);
    j["donateURLString"] = s(donateURLString);
    j["welcomeFactSource"] = s(welcomeFactSource);
    j["databaseReference"] = s(databaseReference);
    j["databaseSchemaName"] = s(databaseSchemaName);
    return j;
}

// m_catalog is copied from m_builtIn, not from the parameter, which has been moved from by then.
// This relies on m_builtIn being declared before m_catalog, as members are initialised in that
// order.
NelvoDeploymentStore::NelvoDeploymentStore(QList<NelvoDeployment> builtIn, PreferenceStore* prefs)
    : m_builtIn(std::move(builtIn)), m_catalog(m_builtIn), m_prefs(prefs)
{
    holdScannerKeys();
}

// Covers both lists, because a built-in key can still be in use after a fetched catalogue has
// replaced m_catalog. A key still sealed appears as an empty text and is only covered once
// openScannerKey() has opened it and called this again.
void NelvoDeploymentStore::holdScannerKeys() const
{
    QStringList keys;
    for (const auto* list : {&m_builtIn, &m_catalog}) {
        for (const auto& d : *list) {
            keys << d.scannerAPIKey;
        }
    }
    HeldSecrets::set(QStringLiteral("deployments"), keys);
}

NelvoDeploymentStore& NelvoDeploymentStore::I()
{
    if (g_testStore) {
        return *g_testStore;
    }
    // Created on first use and never deleted, so code that runs while the program exits can still
    // reach it.
    static auto* store = new NelvoDeploymentStore(nelvoDeploymentCatalog());
    return *store;
}

// The caller keeps ownership and must pass null before destroying the store, or I() would return a
// dangling reference.
void NelvoDeploymentStore::setInstanceForTest(NelvoDeploymentStore* store)
{
    g_testStore = store;
}

PreferenceStore& NelvoDeploymentStore::prefs() const
{
    return m_prefs ? *m_prefs : PreferenceStore::instance();
}

// Returns a copy, which stays valid when a refresh replaces the catalogue. Ids are compared
// exactly, including case.
std::optional<NelvoDeployment> NelvoDeploymentStore::deploymentById(const QString& id) const
{
    for (const auto& d : m_catalog) {
        if (d.id == id) {
            return d;
        }
    }
    return std::nullopt;
}

// An entry flagged in the catalogue wins over a built-in one. The result may be a built-in entry
// that m_catalog does not hold.
std::optional<NelvoDeployment> NelvoDeploymentStore::defaultAutoSelectedDeployment() const
{
    for (const auto* list : {&m_catalog, &m_builtIn}) {
        for (const auto& d : *list) {
            if (d.autoSelectByDefault) {
                return d;
            }
        }
    }
    return std::nullopt;
}

QString NelvoDeploymentStore::openScannerKey(const QString& id)
{
    const auto sealed = m_sealedKeys.constFind(id);
    if (sealed != m_sealedKeys.constEnd()) {
        const QString key = CredentialProtector::unprotect(*sealed).value_or(QString());
        // Removed only after its text has been used, as erasing invalidates the iterator. It goes
        // even when the key did not open, so a later call returns the empty key without a second
        // attempt.
        m_sealedKeys.erase(sealed);
        for (auto& d : m_catalog) {
            if (d.id == id) {
                d.scannerAPIKey = key;
            }
        }
        // Registers the opened key before the caller receives it, so no text can show it uncleaned
        // in between.
        holdScannerKeys();
    }
    const auto d = deploymentById(id);
    return d ? d->scannerAPIKey : QString();
}

QString NelvoDeploymentStore::openCurrentScannerKey()
{
    return openScannerKey(current().id);
}

void NelvoDeploymentStore::holdCatalogueWrites()
{
    m_writesHeld = true;
}

// Stores only if a refresh finished while writes were held. The pending mark is cleared on
// reading, so a second release does nothing.
void NelvoDeploymentStore::releaseCatalogueWrites()
{
    m_writesHeld = false;
    if (!std::exchange(m_writePending, false)) {
        return;
    }
    // A load meanwhile may have restored sealed keys; what is stored is always in the clear
    // before it is sealed again.
    for (const QString& id : m_sealedKeys.keys()) {
        // keys() returned a separate list, so the loop is not disturbed when this call removes the
        // entry from m_sealedKeys.
        openScannerKey(id);
    }
    try {
        persistCatalog();
    } catch (const std::exception& e) {
        // The catalogue in use stands; the next refresh stores it again.
        qWarning().noquote()
            << QStringLiteral("[deployments] storing the catalogue failed: %1").arg(fullText(e));
    }
}

// Falls back step by step: the primary, then the first selected id, then the first catalogue
// entry. An id that a newer catalogue no longer holds is passed over.
NelvoDeployment NelvoDeploymentStore::current() const
{
    if (m_primaryId) {
        if (auto d = deploymentById(*m_primaryId)) {
            return *d;
        }
    }
    if (!m_selectedIds.isEmpty()) {
        if (auto d = deploymentById(m_selectedIds.first())) {
            return *d;
        }
    }
    // Needs a non-empty catalogue. Lists read from storage or the network are turned away when
    // empty, so this rests on the built-in list having at least one entry.
    return m_catalog.first();
}

// The first entry with an id wins. For example a, blank, a, b with a flagged built-in entry c
// gives a, b, c; if the production id is among them, the result is that entry alone.
QList<NelvoDeployment> NelvoDeploymentStore::canonicalize(const QList<NelvoDeployment>& list,
                                                          const QList<NelvoDeployment>& builtIn)
{
    // A catalogue from the network may be long: membership is a hash look-up, not a search.
    QList<NelvoDeployment> out;
    out.reserve(list.size());
    QSet<QString> taken;
    taken.reserve(list.size());
    for (const auto& d : list) {
        if (trim(d.id).isEmpty() || taken.contains(d.id)) {
            continue;
        }
        taken.insert(d.id);
        out << d;
    }
    for (const auto& d : builtIn) {
        // An entry already read under the same id is kept in preference to the built-in one.
        if (d.autoSelectByDefault && !taken.contains(d.id)) {
            taken.insert(d.id);
            out << d;
        }
    }
    // Runs after the built-in entries were added, so a flagged built-in production entry applies
    // the lock too, even if the list read did not name it.
    for (const auto& d : out) {
        if (d.id == productionId) {
            return {d};
        }
    }
    return out;
}

QList<QUrl> NelvoDeploymentStore::catalogSourceUrls() const
{
    QStringList bases;
    // Without a primary the look-up uses an empty id, which no entry passed by canonicalize() can
    // have.
    if (auto d = deploymentById(m_primaryId.value_or(QString()))) {
        bases << d->apiBaseURLString;
    }
    if (auto d = defaultAutoSelectedDeployment()) {
        bases << d->apiBaseURLString;
    }
    // Asked last, so that a stored catalogue whose addresses no longer answer can still be
    // replaced through those of the build.
    for (const auto& d : m_builtIn) {
        bases << d.apiBaseURLString;
    }
    QList<QUrl> out;
    QStringList seen;
    for (const auto& raw : bases) {
        const auto base = trim(raw);
        if (base.isEmpty()) {
            continue;
        }
        const QUrl url(base + QStringLiteral("/deployment_servers.php"));
        if (!url.isValid()) {
            continue;
        }
        const auto text = url.toString();
        // Compared as complete addresses, so several entries sharing one API base cost a single
        // request.
        if (!seen.contains(text)) {
            seen << text;
            out << url;
        }
    }
    return out;
}

// Falls back to the built-in list first, so restoreStoredEntries() can simply return on unusable
// data. Sealed keys belong to the catalogue being dropped and go with it.
void NelvoDeploymentStore::restoreCatalog()
{
    m_catalog = m_builtIn;
    m_sealedKeys.clear();
    restoreStoredEntries();
    holdScannerKeys();
}

void NelvoDeploymentStore::restoreStoredEntries()
{
    const auto text = trim(prefs().getString(catalogKey).value_or(QString()));
    if (text.isEmpty() || !withinReplyLimit(text)) {
        return;
    }
    const auto parsed = parse(text);
    if (!parsed || !parsed->is_array()) {
        return;
    }
    // Stored entries meet the same rules as fetched ones, so an entry with a plain http base on
    // another computer is dropped here as well.
    auto list = canonicalize(readEntries(*parsed), m_builtIn);
    if (list.isEmpty()) {
        return;
    }
    // The keys stay sealed until the scanner asks for one: opening the first fetches the
    // credential key (a keyring attempt included), and the window waits for this.
    for (auto& d : list) {
        // A key stored in the clear stays usable as it is; the next persistCatalog() finds the
        // text unsuitable and stores it protected.
        if (CredentialProtector::isProtected(d.scannerAPIKey)) {
            m_sealedKeys.insert(d.id, d.scannerAPIKey);
            d.scannerAPIKey.clear();
        }
    }
    m_catalog = list;
}

// Call it only when no key is still sealed: a sealed entry has an empty scannerAPIKey, which would
// be stored over the real one. refreshCatalog() clears the sealed keys and
// releaseCatalogueWrites() opens them beforehand.
void NelvoDeploymentStore::persistCatalog()
{
    // Every start refreshes the catalogue, which mostly comes back as stored. The keys are
    // sealed with a fresh nonce, so the text would differ each time and the preference store
    // would sync its file to disk again before the first frame; an unchanged catalogue is
    // left as it is stored.
    Json clear = Json::array();
    for (const auto& d : m_catalog) {
        clear.push_back(d.toJson());
    }
    const auto stored = storedCatalogInTheClear(prefs().getString(catalogKey).value_or(QString()),
                                                m_catalog.size());
    if (stored && *stored == clear) {
        return;
    }
    Json arr = Json::array();
    for (const auto& d : m_catalog) {
        auto j = d.toJson();
        // Replaces the clear key that toJson() put in, before the object joins the text to be
        // stored.
        j["scannerAPIKey"] = CredentialProtector::protect(d.scannerAPIKey).toStdString();
        arr.push_back(std::move(j));
    }
    prefs().setString(catalogKey, dump(arr));
}

void NelvoDeploymentStore::persist()
{
    prefs().setStringList(selectedKey, m_selectedIds);
    // Without a primary the key is removed, so that the next load() reads "none stored" and not a
    // blank id.
    if (m_primaryId && !trim(*m_primaryId).isEmpty()) {
        prefs().setString(primaryKey, *m_primaryId);
    } else {
        prefs().remove(primaryKey);
    }
}

// Sets the members before the store, so the selection holds for this run even if a write throws.
void NelvoDeploymentStore::selectAlone(const QString& id)
{
    m_selectedIds = QStringList{id};
    m_primaryId = id;
    prefs().setStringList(selectedKey, m_selectedIds);
    prefs().setString(primaryKey, id);
}

// Changes memory only; the caller decides whether to persist(). With a and b selected and c stored
// as primary, a becomes the primary.
void NelvoDeploymentStore::adoptSelection(const QStringList& selected,
                                          const std::optional<QString>& storedPrimary)
{
    m_selectedIds = selected;
    if (storedPrimary && selected.contains(*storedPrimary)) {
        m_primaryId = storedPrimary;
    } else if (!selected.isEmpty()) {
        m_primaryId = selected.first();
    } else {
        m_primaryId.reset();
    }
}

// Filters by m_catalog, so the catalogue must be in place before this is called. The stored order
// is kept because its first id may become the primary.
QStringList NelvoDeploymentStore::storedKnownSelection() const
{
    QStringList out;
    for (const auto& id : prefs().getStringList(selectedKey).value_or(QStringList())) {
        if (deploymentById(id)) {
            out << id;
        }
    }
    return out;
}

// The selection is announced before the refresh is awaited, so listeners can work with the
// restored catalogue while the network is still busy.
QCoro::Task<void> NelvoDeploymentStore::load()
{
    restoreCatalog();
    if (deploymentById(productionId)) {
        selectAlone(productionId);
        Q_EMIT changed();
        co_await refreshCatalog();
        co_return;
    }
    const auto selected = storedKnownSelection();
    const auto storedPrimary = prefs().getString(primaryKey);
    // Nothing usable is stored, as on a first start. This branch ends without a refresh, while the
    // other two await one.
    if (selected.isEmpty()) {
        if (auto d = defaultAutoSelectedDeployment()) {
            selectAlone(d->id);
            Q_EMIT changed();
            co_return;
        }
    }
    adoptSelection(selected, storedPrimary);
    Q_EMIT changed();
    co_await refreshCatalog();
}

// Repeats the rules of load() for a catalogue that has just been replaced, since a selected id may
// have vanished from it, and stores the outcome.
void NelvoDeploymentStore::reconcileSelection()
{
    if (deploymentById(productionId)) {
        selectAlone(productionId);
        return;
    }
    const auto selected = storedKnownSelection();
    const auto storedPrimary = prefs().getString(primaryKey);
    const auto autoSelected = defaultAutoSelectedDeployment();
    // With neither a known selection nor a flagged entry, this adopts the empty selection, which
    // also clears the primary and leaves needsInitialSelection() true.
    if (!selected.isEmpty() || !autoSelected) {
        adoptSelection(selected, storedPrimary);
        persist();
    } else {
        selectAlone(autoSelected->id);
    }
}

// The address is taken by value, so the coroutine owns it across its suspension. Every failure is
// thrown, which makes refreshCatalog() go on to the next source.
QCoro::Task<QList<NelvoDeployment>> NelvoDeploymentStore::fetchFrom(QUrl source)
{
    HttpRequest request;
    request.url = source;
    request.timeout = m_sourceTimeout;
    const auto response = co_await Http::send(request);
    if (response.status != 200) {
        throw AppError(QStringLiteral("Server error (%1)").arg(response.status));
    }
    const auto parsed = parse(response.text());
    if (!parsed || !parsed->is_object()) {
        throw AppError(QStringLiteral("Deployment catalog returned non-JSON."));
    }
    const auto* list = member(*parsed, "deployments");
    if (!list || !list->is_array()) {
        throw AppError(QStringLiteral("No alert servers returned."));
    }
    auto result = canonicalize(readEntries(*list), m_builtIn);
    // canonicalize() adds flagged built-in entries, so the list is empty only if no received entry
    // qualified and the build flags none.
    if (result.isEmpty()) {
        throw AppError(QStringLiteral("No alert servers returned."));
    }
    co_return result;
}

QCoro::Task<void> NelvoDeploymentStore::refreshCatalog()
{
    if (m_isRefreshing) {
        co_return;
    }
    // Set before the first suspension, so a call arriving while a request is under way returns at
    // once. Both ways out below must reset it, or no later refresh would run.
    m_isRefreshing = true;
    m_lastError.reset();
    Q_EMIT changed();

    std::optional<QString> failure;
    for (const auto& source : catalogSourceUrls()) {
        try {
            auto list = co_await fetchFrom(source);
            m_catalog = list;
            // Fetched entries bring their own keys; a sealed one left behind would overwrite the
            // new key at the next openScannerKey().
            m_sealedKeys.clear();
            holdScannerKeys();
            if (m_writesHeld) {
                m_writePending = true;
            } else {
                persistCatalog();
            }
            reconcileSelection();
            m_lastError.reset();
            m_isRefreshing = false;
            Q_EMIT changed();
            co_return;
        } catch (const std::exception& e) {
            // Each failure replaces the one before, so only that of the last source tried is
            // shown.
            failure = displayText(e);
        }
    }
    // With no source address to ask, failure is still empty and no error is reported.
    m_lastError = failure;
    m_isRefreshing = false;
    Q_EMIT changed();
}

// Unknown ids are dropped: for a, x, b with x unknown and also named primary, a and b are selected
// and a becomes primary. If none is known, nothing changes. Returns whether the current entry is
// now another one.
bool NelvoDeploymentStore::applySelection(const std::optional<QString>& primary,
                                          const QStringList& ids)
{
    QStringList kept;
    for (const auto& id : ids) {
        if (deploymentById(id)) {
            kept << id;
        }
    }
    if (kept.isEmpty()) {
        return false;
    }
    // Taken through current() and before the members change, so that choosing the entry already in
    // use by fallback counts as no change.
    const auto before = current().id;
    const auto newPrimary = (primary && kept.contains(*primary)) ? *primary : kept.first();
    m_selectedIds = kept;
    m_primaryId = newPrimary;
    Q_EMIT changed();
    try {
        persist();
    } catch (const std::exception&) {
        // The selection holds for this run; storing it is best effort, as the caller does not
        // wait for it.
    }
    return current().id != before;
}
