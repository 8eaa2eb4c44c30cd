#include "platform/preference_store.h"

#include "platform/bounded_json.h"
#include "platform/data_dir.h"
#include "platform/errors.h"
#include "platform/http.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using nlohmann::json;

namespace {
PreferenceStore* g_testInstance = nullptr;

// The file holds the login name, the real name and the user id; the kept copy of an unreadable
// one may hold more.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ReadUser | QFileDevice::WriteUser;

// Takes away what the group and others may do with a file; what its owner may do stays.
void keepToOwner(const QString& path)
{
    constexpr auto ownerBits = kOwnerOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    const auto permissions = QFileInfo(path).permissions();
    if ((permissions & ~ownerBits).toInt() != 0) {
        QFile::setPermissions(path, permissions & ownerBits);
    }
}

std::string key8(const QString& key)
{
    return key.toStdString();
}
} // namespace

const qint64 PreferenceStore::largestFile = Http::kBuiltInReplyLimit;

PreferenceStore::PreferenceStore(QString filePath)
    : m_filePath(std::move(filePath)), m_writer(std::make_unique<QObject>())
{
    load();
}

PreferenceStore::~PreferenceStore()
{
    writePending();
}

PreferenceStore& PreferenceStore::instance()
{
    if (g_testInstance) {
        return *g_testInstance;
    }
    static PreferenceStore store(QDir(nelvoDataDir()).filePath(QStringLiteral("preferences.json")));
    return store;
}

void PreferenceStore::setInstanceForTest(PreferenceStore* store)
{
    g_testInstance = store;
}

void PreferenceStore::reload()
{
    m_values = json::object();
    m_setAside.clear();
    m_refusedLink = false;
    m_unwritten = false;
    load();
}

void PreferenceStore::load()
{
    const QFileInfo info(m_filePath);
    if (info.isSymLink()) {
        // Whatever it points to is not this program's: it is neither read nor given this
        // file's mode, and the next write puts a file of the program's own in the link's place.
        qWarning("[prefs] the preference file is a symbolic link; it is not followed");
        m_refusedLink = true;
        return;
    }
    if (!info.isFile()) {
        return;
    }
    keepToOwner(m_filePath);
    QFile file(m_filePath);
    // The size is asked before anything is read, and no more than the bound is read in case the
    // file grows meanwhile: a file of hundreds of megabytes is none the program wrote, and
    // reading it would hold up the window and keep its size in memory.
    if (file.open(QIODevice::ReadOnly) && file.size() <= largestFile) {
        const auto bytes = file.read(largestFile + 1);
        file.close();
        auto parsed = bytes.size() > largestFile
                          ? std::nullopt
                          : BoundedJson::tryParse<json>(bytes.constBegin(), bytes.constEnd());
        if (parsed && parsed->is_object()) {
            m_values = std::move(*parsed);
            return;
        }
    }
    file.close();
    // A file that cannot be read or parsed, or is too large to read, would be replaced by the
    // next write: keep it under a name of its own (never an existing one) and start empty.
    const auto stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const auto base = m_filePath + QStringLiteral(".corrupt-") + stamp;
    for (int n = 0; n < 1000 && m_setAside.isEmpty(); ++n) {
        const auto candidate = n == 0 ? base : base + QLatin1Char('-') + QString::number(n);
        if (!QFileInfo::exists(candidate) &&
            (QFile::rename(m_filePath, candidate) || QFile::copy(m_filePath, candidate))) {
            m_setAside = candidate;
            if (!QFileInfo(candidate).isSymLink()) {
                keepToOwner(candidate);
            }
        }
    }
}

const json* PreferenceStore::find(const QString& key) const
{
    const auto it = m_values.find(key8(key));
    return it == m_values.end() ? nullptr : &*it;
}

bool PreferenceStore::contains(const QString& key) const
{
    return find(key) != nullptr;
}

QStringList PreferenceStore::keys() const
{
    QStringList out;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        out << QString::fromStdString(it.key());
    }
    return out;
}

std::optional<QString> PreferenceStore::getString(const QString& key) const
{
    const auto* v = find(key);
    if (!v || !v->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(v->get<std::string>());
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const
{
    const auto* v = find(key);
    if (!v || !v->is_number_integer()) {
        return std::nullopt;
    }
    return v->get<qint64>();
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const
{
    const auto* v = find(key);
    if (!v || !v->is_boolean()) {
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const
{
    const auto* v = find(key);
    if (!v || !v->is_number_float()) {
        return std::nullopt;
    }
    return v->get<double>();
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const
{
    const auto* v = find(key);
    if (!v || !v->is_array()) {
        return std::nullopt;
    }
    QStringList out;
    for (const auto& item : *v) {
        if (!item.is_string()) {
            return std::nullopt;
        }
        out << QString::fromStdString(item.get<std::string>());
    }
    return out;
}

void PreferenceStore::setString(const QString& key, const QString& value)
{
    set(key, value.toStdString());
}

void PreferenceStore::setInt(const QString& key, qint64 value)
{
    set(key, static_cast<std::int64_t>(value));
}

void PreferenceStore::setBool(const QString& key, bool value)
{
    set(key, value);
}

void PreferenceStore::setDouble(const QString& key, double value)
{
    set(key, value);
}

void PreferenceStore::setStringList(const QString& key, const QStringList& value)
{
    auto arr = json::array();
    for (const auto& s : value) {
        arr.push_back(s.toStdString());
    }
    set(key, std::move(arr));
}

void PreferenceStore::remove(const QString& key)
{
    if (m_values.erase(key8(key)) > 0) {
        changed();
    }
}

void PreferenceStore::set(const QString& key, json value)
{
    auto& slot = m_values[key8(key)];
    // The start-up steps store values that are already there (the selected deployment, for
    // one). The type is compared as well, as an integer and a double of the same value read
    // differently.
    if (slot.type() == value.type() && slot == value) {
        // A value whose write failed is tried again when it is stored again.
        if (m_unwritten) {
            scheduleWrite();
        }
        return;
    }
    slot = std::move(value);
    changed();
}

void PreferenceStore::changed()
{
    m_unwritten = true;
    scheduleWrite();
}

void PreferenceStore::scheduleWrite()
{
    if (m_writeQueued) {
        return;
    }
    auto* app = QCoreApplication::instance();
    if (!app) {
        // No event loop will come to write it later.
        write();
        return;
    }
    if (!m_quitHooked) {
        m_quitHooked = true;
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_writer.get(),
                         [this]() { writePending(); });
    }
    m_writeQueued = true;
    QMetaObject::invokeMethod(
        m_writer.get(),
        [this]() {
            m_writeQueued = false;
            writePending();
        },
        Qt::QueuedConnection);
}

void PreferenceStore::flush()
{
    if (m_unwritten) {
        write();
    }
}

void PreferenceStore::writePending() noexcept
{
    try {
        flush();
    } catch (const std::exception& e) {
        qWarning("[prefs] %s", e.what());
    }
}

void PreferenceStore::write()
{
    const QFileInfo target(m_filePath);
    makeOwnerOnlyPath(target.absolutePath());
    const auto failed = [](const QString& why) {
        return StorageError(QStringLiteral("Cannot write preferences: ") + why);
    };
    // A new file beside the old one takes its place by rename, so a crash mid-write leaves the
    // previous complete file. The rename replaces whatever the path names, a symbolic link too:
    // a file of another program that a link points to is never rewritten nor given this file's
    // mode (QSaveFile would write to the link's target).
    QTemporaryFile file(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        throw failed(file.errorString());
    }
    // Set on the new file before it takes the old one's place, so it is never readable by others.
    file.setPermissions(kOwnerOnly);
    const auto text = m_values.dump(1);
    if (file.write(text.data(), static_cast<qint64>(text.size())) != qint64(text.size()) ||
        !file.flush()) {
        throw failed(file.errorString());
    }
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        throw failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
#endif
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(file.fileName().toStdU16String()),
                            std::filesystem::path(target.absoluteFilePath().toStdU16String()),
                            error);
    if (error) {
        throw failed(QString::fromStdString(error.message()));
    }
    // Gone under its own name: nothing is left to remove.
    file.setAutoRemove(false);
    m_unwritten = false;
}
