#include "UpdateChecker.h"

#include "core/FreshStart.h"

#include "core/JSONValue.h"
#include "backend/NetworkAccess.h"
#include "backend/NetworkError.h"
#include "backend/ReplyReading.h"
#include "core/TextLimit.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

namespace {

bool startsWithBullet(const QString& line)
{
    return line.startsWith(QChar(0x2022)) || line.startsWith(QLatin1Char('-')) || line.startsWith(QLatin1Char('*'));
}

QString bulletKeepingEmpty(const QString& raw)
{
    const QString line = raw.trimmed();
    if (line.isEmpty() || startsWithBullet(line))
        return line;
    return QStringLiteral("• ") + line;
}

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// https everywhere; http only for this machine (development and tests).
bool acceptableHost(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopback(url.host()));
}

std::optional<qint64> parseSignedInt(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

UpdateChecker& UpdateChecker::shared()
{
    static UpdateChecker* instance = [] {
        auto* built = new UpdateChecker();
        // What this run learnt (the release on offer, a mandatory one set
        // aside, the last check) is forgotten, as by a program starting.
        FreshStart::add([built] {
            built->m_dismissedMandatory.reset();
            built->m_lastCheck.reset();
            built->setAvailable(std::nullopt);
        });
        return built;
    }();
    return *instance;
}

UpdateChecker::UpdateChecker() = default;
UpdateChecker::~UpdateChecker() = default;

QUrl UpdateChecker::hostRoot() const
{
    const QString text = QSettings().value(QLatin1String(hostKey), QString::fromLatin1(defaultHost)).toString().trimmed();
    if (text.isEmpty())
        return QUrl();
    QUrl url(text);
    if (!acceptableHost(url))
        return QUrl();
    url.setUserInfo(QString());
    url.setPath(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QList<QUrl> UpdateChecker::feedURLs() const
{
    const QUrl root = hostRoot();
    if (root.isEmpty())
        return {};
    QUrl first = root;
    first.setPath(QStringLiteral("/macos.json"));
    QUrl second = root;
    second.setPath(QStringLiteral("/app.json"));
    return {first, second};
}

QString UpdateChecker::currentVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.1.0") : version;
}

int UpdateChecker::currentBuild()
{
    const QVariant value = QCoreApplication::instance() ? QCoreApplication::instance()->property("orbelpos_build") : QVariant();
    if (value.typeId() != QMetaType::QString)
        return 1;
    const auto parsed = parseSignedInt(value.toString());
    if (!parsed || *parsed > std::numeric_limits<int>::max() || *parsed < std::numeric_limits<int>::min())
        return 1;
    return int(*parsed);
}

void UpdateChecker::setAvailable(const std::optional<Release>& release)
{
    if (m_available == release)
        return;
    m_available = release;
    Q_EMIT availableChanged();
}

void UpdateChecker::start()
{
    if (m_loopStarted)
        return;
    m_loopStarted = true;
    QTimer::singleShot(0, this, [this] { check(false); });
    m_loop = new QTimer(this);
    m_loop->setInterval(loopIntervalMs);
    connect(m_loop, &QTimer::timeout, this, [this] { check(false); });
    m_loop->start();
}

QCoro::Task<> UpdateChecker::check(bool force)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!force && m_lastCheck && m_lastCheck->secsTo(now) < minimumGapSeconds)
        co_return;
    m_lastCheck = now;

    QPointer<UpdateChecker> self(this);
    const std::optional<Release> release = co_await fetchRelease();
    if (!self || !release)
        co_return;

    const int c = compareVersion(release->version, currentVersion());
    const bool newer = c == 1 || (c == 0 && release->build > currentBuild());
    if (!newer) {
        setAvailable(std::nullopt);
        co_return;
    }
    if (release->mandatory) {
        if (m_dismissedMandatory != release)
            setAvailable(release);
        co_return;
    }
    QSettings settings;
    const QVariant skippedVersion = settings.value(QLatin1String(skipVersionKey));
    const int skippedBuild = settings.value(QLatin1String(skipBuildKey), 0).toInt();
    if (skippedVersion.isValid() && skippedVersion.toString() == release->version && skippedBuild == release->build)
        co_return;
    setAvailable(release);
}

QCoro::Task<std::optional<UpdateChecker::Release>> UpdateChecker::fetchRelease()
{
    for (const QUrl& url : feedURLs()) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setRawHeader("Accept", "application/json");
        NetworkAccess::HttpReply reply;
        try {
            reply = co_await NetworkAccess::send(request, "GET", QByteArray(), fetchTimeoutMs);
        } catch (const std::exception&) {
            continue;
        }
        if (reply.status < 200 || reply.status > 299)
            continue;
        // Read beside the window: the notes may be megabytes.
        QFuture<std::optional<Release>> reading = ReplyReading::run([body = std::move(reply.body)] {
            const std::optional<QJsonObject> manifest = ReplyReading::objectOf(body, TextLimit::kMostKept);
            return manifest ? parseManifest(*manifest) : std::nullopt;
        });
        const std::optional<Release> release = co_await reading;
        if (release)
            co_return release;
    }
    co_return std::nullopt;
}

std::optional<UpdateChecker::Release> UpdateChecker::parseManifest(const QJsonObject& manifest)
{
    Release release;
    std::optional<QString> version = JSONValue::toString(manifest.value(QLatin1String("version")));
    if (!version)
        version = JSONValue::toString(manifest.value(QLatin1String("short_version")));
    release.version = version.value_or(QString());
    if (release.version.isEmpty())
        return std::nullopt;
    const auto build = JSONValue::toInt(manifest.value(QLatin1String("build")));
    release.build = build && *build <= std::numeric_limits<int>::max() && *build >= std::numeric_limits<int>::min()
                        ? int(*build)
                        : 0;
    // However many lines the notes have, the banner holds what a person reads.
    release.notes = TextLimit::cut(parseNotes(manifest));
    for (const char* key : {"url", "download", "dmg"}) {
        const auto text = JSONValue::toString(manifest.value(QLatin1String(key)));
        if (!text)
            continue;
        const QUrl url(*text, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative())
            release.url = url;
        break;
    }
    release.mandatory = JSONValue::toBool(manifest.value(QLatin1String("mandatory"))).value_or(false);
    return release;
}

QString UpdateChecker::bullet(const QString& line)
{
    return bulletKeepingEmpty(line);
}

QString UpdateChecker::parseNotes(const QJsonObject& manifest)
{
    const QJsonValue notes = manifest.value(QLatin1String("notes"));
    if (notes.isArray()) {
        QStringList lines;
        for (const QJsonValue& entry : notes.toArray()) {
            QString text;
            if (entry.isString()) {
                text = entry.toString();
            } else if (entry.isObject()) {
                const QJsonObject object = entry.toObject();
                if (object.value(QLatin1String("text")).isString())
                    text = object.value(QLatin1String("text")).toString();
                else if (object.value(QLatin1String("title")).isString())
                    text = object.value(QLatin1String("title")).toString();
            } else {
                continue;
            }
            const QString line = bullet(text);
            if (!line.isEmpty())
                lines.append(line);
        }
        return lines.join(QLatin1Char('\n'));
    }
    const QJsonValue changes = manifest.value(QLatin1String("changes"));
    if (changes.isArray()) {
        QStringList lines;
        for (const QJsonValue& entry : changes.toArray()) {
            if (entry.isString())
                lines.append(bulletKeepingEmpty(entry.toString()));
        }
        return lines.join(QLatin1Char('\n'));
    }
    QString text = JSONValue::toString(notes).value_or(QString());
    if (!JSONValue::toString(notes))
        text = JSONValue::toString(manifest.value(QLatin1String("changelog"))).value_or(QString());
    if (!text.contains(QLatin1Char('\n')))
        return text.trimmed();
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList lines;
    for (const QString& piece : text.split(breaks, Qt::SkipEmptyParts))
        lines.append(bulletKeepingEmpty(piece));
    return lines.join(QLatin1Char('\n'));
}

int UpdateChecker::compareVersion(const QString& a, const QString& b)
{
    auto numbers = [](const QString& text) {
        QList<qint64> list;
        for (const QString& piece : text.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            if (const auto value = parseSignedInt(piece))
                list.append(*value);
        }
        return list;
    };
    const QList<qint64> left = numbers(a);
    const QList<qint64> right = numbers(b);
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

void UpdateChecker::remindLater()
{
    if (!m_available)
        return;
    // An update host is not ours to trust with a notice that never goes
    // away: a mandatory release goes for this run and comes back at the next.
    if (m_available->mandatory) {
        m_dismissedMandatory = m_available;
        setAvailable(std::nullopt);
        return;
    }
    QSettings settings;
    settings.setValue(QLatin1String(skipVersionKey), m_available->version);
    settings.setValue(QLatin1String(skipBuildKey), m_available->build);
    setAvailable(std::nullopt);
}

void UpdateChecker::openDownload()
{
    if (m_available && m_available->url) {
        const QString scheme = m_available->url->scheme().toLower();
        // Only web addresses go to the browser; anything else (file:, custom
        // handlers) could start a program, which an update notice must not do.
        if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
            QDesktopServices::openUrl(*m_available->url);
            return;
        }
    }
    const QUrl root = hostRoot();
    if (!root.isEmpty())
        QDesktopServices::openUrl(root);
}
