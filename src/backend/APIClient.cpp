#include "APIClient.h"

#include "APIConfig.h"
#include "AuthError.h"
#include "BackendLogging.h"
#include "FileReadError.h"
#include "NetworkError.h"
#include "core/FreshStart.h"
#include "core/JSONValue.h"
#include "core/TextLimit.h"
#include "NetworkAccess.h"
#include "ReplyFormatError.h"
#include "ReplyReading.h"
#include "SessionNotifier.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrlQuery>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <limits>

namespace {

QNetworkRequest baseRequest(const QUrl& url, const QString& token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    return request;
}

QString sanitizedFileName(QString name)
{
    name.replace(QLatin1Char('"'), QLatin1Char('_'));
    name.replace(QLatin1Char('\r'), QLatin1Char('_'));
    name.replace(QLatin1Char('\n'), QLatin1Char('_'));
    return name;
}

} // namespace

APIClient& APIClient::shared()
{
    static APIClient* const instance = [] {
        auto* built = new APIClient;
        // A program starting afresh reads the writes an earlier run left
        // unsure from this computer's settings (none in a new home).
        FreshStart::add([built] {
            built->readUnsureWrites();
            built->setClock({});
        });
        return built;
    }();
    return *instance;
}

QJsonObject APIClient::mapReply(int status, const QByteArray& body, EmptyBody empty)
{
    NetworkAccess::noteBodyWork(body.size());
    if (status == 401) {
        SessionNotifier::shared()->postSessionInvalid();
        throw AuthError::invalidCredentials();
    }
    if (status == 429 || status == 503)
        throw AuthError::server(QStringLiteral("busy:%1").arg(status));

    if (status >= 200 && status <= 299) {
        if (body.isEmpty()) {
            // Where a JSON answer is read, nothing is no answer: an empty
            // list or report made of it would hide what is stored.
            if (empty == EmptyBody::unreadable)
                throw ReplyFormatError(QStringLiteral("la respuesta llegó vacía"));
            return QJsonObject();
        }
        QJsonParseError error;
        QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::IllegalUTF8String) {
            // A text with bytes that are not UTF-8 (a name saved in another
            // encoding) keeps the rest of the reply readable: the bad bytes
            // read as U+FFFD.
            document = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &error);
        }
        if (error.error != QJsonParseError::NoError)
            throw ReplyFormatError(error.errorString());
        if (document.isObject())
            return document.object();
        if (document.isArray())
            return QJsonObject{{QStringLiteral("data"), document.array()}};
        throw AuthError::server(QStringLiteral("JSON inválido"));
    }

    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A proxy's or a gateway's page in place of the server's JSON answer judged
    // nothing: the write was not taken, and is not a refusal to act on. The
    // server's JSON, an object or a list, is its answer.
    if (status >= 400 && status <= 499 && !document.isObject() && !document.isArray())
        throw AuthError::intermediaryPage(status);
    // A list is read as a 2xx's is, under "data"; its own texts are the
    // server's words as a field error's are.
    const QJsonObject object = document.isObject() ? document.object()
        : document.isArray() ? QJsonObject{{QStringLiteral("data"), document.array()},
                                           {QStringLiteral("errors"), document.array()}}
                             : QJsonObject();
    std::optional<QString> message;
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isObject() && error.toObject().value(QLatin1String("message")).isString())
        message = error.toObject().value(QLatin1String("message")).toString();
    for (const char* key : {"message", "msg"}) {
        if (!message && object.value(QLatin1String(key)).isString())
            message = object.value(QLatin1String(key)).toString();
    }
    // Else the words of a kind's own key, a bare "error" text or a field error.
    if (!message)
        message = WriteOutcome::wordsOf(object);
    // The server's words reach banners and rows: megabytes of them are cut
    // where they are read.
    throw AuthError::server(TextLimit::cut(message.value_or(QStringLiteral("HTTP %1").arg(status))));
}

std::optional<int> APIClient::retryAfterSeconds(const QByteArray& value, const QDateTime& now)
{
    const QByteArray trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qlonglong seconds = trimmed.toLongLong(&isNumber);
    if (isNumber)
        return seconds < 0 ? std::nullopt : std::optional<int>(int(std::min<qlonglong>(seconds, 86400)));
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(trimmed), Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return int(std::clamp<qint64>(now.secsTo(when), 0, 86400));
}

APIClient::ReadReply APIClient::readReply(int status, const QByteArray& body, EmptyBody empty)
{
    ReadReply read;
    try {
        read.object = mapReply(status, body, empty);
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

QCoro::Task<APIClient::ReadReply> APIClient::readBeside(NetworkAccess::HttpReply reply, EmptyBody empty,
                                                        bool cancellable, QPointer<QObject> owner)
{
    ReadReply read;
    if (reply.status == 401 || (reply.body.isEmpty() && !reply.bodyInPlace)) {
        // Read here with no body: a 401 signs the session out, its body unread.
        read = readReply(reply.status, QByteArray(), empty);
    } else {
        // Any body is copied and parsed on the reply pool: a text the server
        // sent 15 MB long never holds the window, and no picture being
        // decoded on the shared pool holds the answer.
        QFuture<ReadReply> aside =
            ReplyReading::run([reply, empty] { return readReply(reply.status, reply.bodyBytes(), empty); });
        read = co_await aside;
    }
    // The owner went while the body was read: its caller gets the
    // cancellation, as it would have while the request was under way.
    if (cancellable && !owner)
        throw NetworkError::cancelled();
    co_return read;
}

QCoro::Task<QJsonObject> APIClient::send(QNetworkRequest request, QByteArray method, QByteArray body, int timeoutMs,
                                         const QObject* cancelWith)
{
    const NetworkAccess::RequestUnderWay underWay;
    const QPointer<QObject> owner(const_cast<QObject*>(cancelWith));
    const NetworkAccess::HttpReply reply = co_await NetworkAccess::send(request, method, body, timeoutMs, cancelWith);
    // A write's 2xx may come with no body (204): it was taken.
    const EmptyBody empty = method == "GET" ? EmptyBody::unreadable : EmptyBody::accepted;
    const bool cancellable = cancelWith != nullptr;
    QCoro::Task<ReadReply> reading = readBeside(reply, empty, cancellable, owner);
    const ReadReply read = co_await std::move(reading);
    try {
        if (read.failure)
            std::rethrow_exception(read.failure);
        co_return read.object;
    } catch (AuthError& error) {
        // Callers that retry need the status and the server's own pause.
        error.withReply(reply.status, retryAfterSeconds(reply.header("Retry-After"), QDateTime::currentDateTimeUtc()));
        throw;
    }
}

QCoro::Task<QJsonObject> APIClient::sendWrite(QNetworkRequest request, QByteArray method, QByteArray body,
                                              int timeoutMs)
{
    std::optional<NetworkError> lost;
    QJsonObject reply;
    try {
        reply = co_await send(std::move(request), std::move(method), std::move(body), timeoutMs);
    } catch (const NetworkError& error) {
        lost = NetworkError::afterWrite(error);
    }
    if (lost)
        throw *lost;
    co_return reply;
}

QUrl APIClient::queryURL(const QString& path, const Query& query)
{
    QUrl url = APIConfig::shared().api(path);
    if (!query.isEmpty()) {
        // Encoded by hand so that "+", "&" and "=" inside a value stay data.
        QString encoded;
        for (auto it = query.cbegin(); it != query.cend(); ++it) {
            if (!encoded.isEmpty())
                encoded += QLatin1Char('&');
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(it.key()));
            encoded += QLatin1Char('=');
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
        }
        url.setQuery(encoded, QUrl::StrictMode);
    }
    if (!url.isValid())
        throw AuthError::network();
    return url;
}

QCoro::Task<QJsonObject> APIClient::getJSON(QString path, Query query, QString token, const QObject* cancelWith)
{
    const QUrl url = queryURL(path, query);
    co_return co_await send(baseRequest(url, token), "GET", QByteArray(), readTimeoutMs, cancelWith);
}

QCoro::Task<NetworkAccess::HttpReply> APIClient::getBody(QString path, Query query, QString token,
                                                         const QObject* cancelWith)
{
    const QUrl url = queryURL(path, query);
    QNetworkRequest request = baseRequest(url, token);
    NetworkAccess::keepBodyInPlace(request, largestBodyInPlace);
    const QByteArray noBody;
    const NetworkAccess::RequestUnderWay underWay;
    const QPointer<QObject> owner(const_cast<QObject*>(cancelWith));
    NetworkAccess::HttpReply reply = co_await NetworkAccess::send(request, "GET", noBody, readTimeoutMs, cancelWith);
    if (reply.status >= 200 && reply.status <= 299)
        co_return reply;
    // Every status outside 2xx is thrown, from its body read beside the window.
    const bool cancellable = cancelWith != nullptr;
    QCoro::Task<ReadReply> reading = readBeside(reply, EmptyBody::unreadable, cancellable, owner);
    const ReadReply read = co_await std::move(reading);
    try {
        if (read.failure)
            std::rethrow_exception(read.failure);
    } catch (AuthError& error) {
        error.withReply(reply.status, retryAfterSeconds(reply.header("Retry-After"), QDateTime::currentDateTimeUtc()));
        throw;
    }
    co_return NetworkAccess::HttpReply();
}

QCoro::Task<QJsonObject> APIClient::postJSON(QString path, QJsonObject body, QString token)
{
    QNetworkRequest request = baseRequest(APIConfig::shared().api(path), token);
    request.setRawHeader("Content-Type", "application/json");
    co_return co_await sendWrite(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), writeTimeoutMs);
}

QCoro::Task<QJsonObject> APIClient::putJSON(QString path, QJsonObject body, QString token)
{
    QNetworkRequest request = baseRequest(APIConfig::shared().api(path), token);
    request.setRawHeader("Content-Type", "application/json");
    co_return co_await sendWrite(request, "PUT", QJsonDocument(body).toJson(QJsonDocument::Compact), writeTimeoutMs);
}

QCoro::Task<QJsonObject> APIClient::deleteJSON(QString path, QString token)
{
    co_return co_await sendWrite(baseRequest(APIConfig::shared().api(path), token), "DELETE", QByteArray(), writeTimeoutMs);
}

namespace {

// Reads one write's reply or failure into its outcome.
QCoro::Task<WriteOutcome> outcomeOfWrite(QCoro::Task<QJsonObject> write)
{
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        reply = co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return WriteOutcome::fromFailure(failure);
    co_return WriteOutcome::fromReply(reply);
}

// The earlier write looked for on the server; none when the look-up itself
// failed, which proves nothing either way.
QCoro::Task<std::optional<APIClient::Found>> lookUpEarlier(APIClient::Repeat repeat, QString token, QJsonObject before)
{
    std::optional<APIClient::Found> found;
    try {
        QCoro::Task<APIClient::Found> look = repeat.lookUp(std::move(token), std::move(before));
        found = co_await std::move(look);
    } catch (...) {
        found.reset();
    }
    co_return found;
}

} // namespace

QCoro::Task<WriteOutcome> APIClient::post(QString path, QJsonObject body, QString token, std::optional<Repeat> repeat)
{
    return writeWithRepeat("POST", std::move(path), std::move(body), std::move(token), std::move(repeat));
}

QCoro::Task<WriteOutcome> APIClient::put(QString path, QJsonObject body, QString token, std::optional<Repeat> repeat)
{
    return writeWithRepeat("PUT", std::move(path), std::move(body), std::move(token), std::move(repeat));
}

QCoro::Task<std::optional<WriteOutcome>> APIClient::heldBeforeSending(Repeat repeat, QString token)
{
    const QString entry = entryOf(repeat);
    readUnsureWritesIfNeeded();
    if (!m_unsure.contains(entry))
        co_return std::nullopt;
    const Unsure earlier = m_unsure.value(entry);
    WriteOutcome held;
    held.kind = WriteOutcome::Kind::notSent;
    held.held = true;
    if (repeat.lookUp) {
        QCoro::Task<std::optional<Found>> looking = lookUpEarlier(repeat, token, earlier.before);
        const std::optional<Found> looked = co_await std::move(looking);
        if (!looked) {
            held.words = WriteOutcome::lookUpFailedText();
            co_return held;
        }
        const Found& found = *looked;
        if (found.record && !found.differs.isEmpty()) {
            held.words = found.differs;
            co_return held;
        }
        if (found.record) {
            settleUnsureWrite(entry);
            WriteOutcome stored;
            stored.record = QJsonObject{{QStringLiteral("data"), *found.record}};
            stored.foundOnServer = true;
            co_return stored;
        }
        if (!found.compare.isEmpty()) {
            // Something comes near: the user compares, and the press
            // after that is the answer.
            if (!earlier.asked) {
                Unsure asked = earlier;
                asked.asked = true;
                rememberUnsureWrite(entry, asked);
                held.words = found.compare;
                co_return held;
            }
        } else if (repeat.settleAfter.count() > 0 && earlier.left.isValid()
                   && now() < earlier.left.addSecs(repeat.settleAfter.count())) {
            // Not listed yet proves nothing while the server may still
            // be storing it.
            held.words = WriteOutcome::stillStoringText(earlier.left.addSecs(repeat.settleAfter.count()));
            held.stillStoring = true;
            co_return held;
        }
        settleUnsureWrite(entry);
        co_return std::nullopt;
    }
    if (!earlier.asked) {
        // Asked once: pressing again is the user's answer.
        Unsure asked = earlier;
        asked.asked = true;
        rememberUnsureWrite(entry, asked);
        held.words = WriteOutcome::heldText();
        co_return held;
    }
    settleUnsureWrite(entry);
    co_return std::nullopt;
}

std::optional<QString> APIClient::heldBeforeQueueing(const Repeat& repeat)
{
    const QString entry = entryOf(repeat);
    readUnsureWritesIfNeeded();
    if (!m_unsure.contains(entry))
        return std::nullopt;
    Unsure earlier = m_unsure.value(entry);
    if (!earlier.heldOffline) {
        earlier.heldOffline = true;
        rememberUnsureWrite(entry, earlier);
        return WriteOutcome::heldOfflineText();
    }
    // Queued at the user's word: the push asks once more, online, where the
    // web can be checked.
    earlier.heldOffline = false;
    earlier.asked = false;
    rememberUnsureWrite(entry, earlier);
    return std::nullopt;
}

bool APIClient::markLeaving(const Repeat& repeat, QDateTime left, QJsonObject before)
{
    readUnsureWritesIfNeeded();
    Unsure sending;
    sending.left = left.isValid() ? left : now();
    sending.before = std::move(before);
    return rememberUnsureWrite(entryOf(repeat), sending);
}

void APIClient::settleWrite(const Repeat& repeat)
{
    readUnsureWritesIfNeeded();
    settleUnsureWrite(entryOf(repeat));
}

bool APIClient::mayHaveArrived(const Repeat& repeat)
{
    readUnsureWritesIfNeeded();
    return m_unsure.contains(entryOf(repeat));
}

QCoro::Task<WriteOutcome> APIClient::writeWithRepeat(QByteArray method, QString path, QJsonObject body, QString token,
                                                     std::optional<Repeat> repeat)
{
    if (repeat) {
        QCoro::Task<std::optional<WriteOutcome>> holding = heldBeforeSending(*repeat, token);
        const std::optional<WriteOutcome> held = co_await std::move(holding);
        if (held)
            co_return *held;
    }
    QJsonObject before;
    if (repeat && repeat->before) {
        // What is there before it goes: a record listed now is never taken
        // for this one. Unread, the look-up leaves any match to the user.
        try {
            QCoro::Task<QJsonObject> read = repeat->before(token);
            before = co_await std::move(read);
        } catch (...) {
            before = QJsonObject();
        }
    }
    // Marked before it leaves: a program killed while it is under way still
    // holds the next press. Unmarked, it does not go.
    if (repeat && !markLeaving(*repeat, now(), before)) {
        WriteOutcome unmarked;
        unmarked.kind = WriteOutcome::Kind::notSent;
        unmarked.words = WriteOutcome::markNotStoredText();
        co_return unmarked;
    }
    QCoro::Task<QJsonObject> write = method == "PUT" ? putJSON(std::move(path), std::move(body), std::move(token))
                                                     : postJSON(std::move(path), std::move(body), std::move(token));
    WriteOutcome outcome = co_await outcomeOfWrite(std::move(write));
    if (repeat && !outcome.mayHaveArrived())
        settleWrite(*repeat);
    co_return outcome;
}

QCoro::Task<APIClient::Earlier> APIClient::earlierWrite(Repeat repeat, QString token)
{
    const QString entry = entryOf(repeat);
    readUnsureWritesIfNeeded();
    Earlier result;
    if (!m_unsure.contains(entry))
        co_return result;
    const Unsure earlier = m_unsure.value(entry);
    result.state = Earlier::State::unsure;
    if (!repeat.lookUp) {
        result.compare = WriteOutcome::heldText();
        co_return result;
    }
    QCoro::Task<std::optional<Found>> looking = lookUpEarlier(repeat, token, earlier.before);
    const std::optional<Found> looked = co_await std::move(looking);
    if (!looked) {
        result.compare = WriteOutcome::lookUpFailedText();
        co_return result;
    }
    const Found& found = *looked;
    if (found.record) {
        settleUnsureWrite(entry);
        result.state = Earlier::State::found;
        result.record = found.record;
        co_return result;
    }
    if (!found.compare.isEmpty()) {
        result.compare = found.compare;
        co_return result;
    }
    if (repeat.settleAfter.count() > 0 && earlier.left.isValid()
        && now() < earlier.left.addSecs(repeat.settleAfter.count())) {
        result.compare = WriteOutcome::stillStoringText(earlier.left.addSecs(repeat.settleAfter.count()));
        result.stillStoring = true;
        co_return result;
    }
    settleUnsureWrite(entry);
    result.state = Earlier::State::absent;
    co_return result;
}

namespace {

QCoro::Task<std::optional<QJsonObject>> namedRecordOnServer(QString listPath, APIClient::Query query, QString name,
                                                            QString token)
{
    const QString wanted = name.trimmed().toCaseFolded();
    const QJsonObject reply = co_await APIClient::shared().getJSON(listPath, query, token);
    for (const QJsonObject& item : JSONValue::extractList(reply)) {
        // Units keep their name as "actual_name".
        for (const char* key : {"name", "actual_name"}) {
            const std::optional<QString> itemName = JSONValue::textAt(item, key);
            if (itemName && itemName->trimmed().toCaseFolded() == wanted)
                co_return item;
        }
    }
    co_return std::nullopt;
}

// The same as the Repeat's answer: a coroutine of its own, so that no
// capture of a lambda has to outlive a suspension.
QCoro::Task<APIClient::Found> namedRecordFound(QString listPath, APIClient::Query query, QString name, QString token)
{
    QCoro::Task<std::optional<QJsonObject>> look = namedRecordOnServer(listPath, query, name, std::move(token));
    APIClient::Found found;
    found.record = co_await std::move(look);
    co_return found;
}

} // namespace

APIClient::Repeat APIClient::namedRecord(QString listPath, Query query, QString name)
{
    Repeat repeat;
    repeat.key = QStringLiteral("POST ") + listPath + u'\n' + name.trimmed().toCaseFolded();
    repeat.lookUp = [listPath, query, name](QString token, QJsonObject) {
        return namedRecordFound(listPath, query, name, std::move(token));
    };
    return repeat;
}

APIClient::Repeat APIClient::askFirst(QString path, QString identity)
{
    Repeat repeat;
    repeat.key = QStringLiteral("POST ") + path + u'\n' + identity.trimmed().toCaseFolded();
    return repeat;
}

APIClient::Repeat APIClient::sameBody(QByteArray method, QString path, const QJsonObject& body)
{
    Repeat repeat;
    // Keys are sorted in the compact form: the same content gives the same key.
    repeat.key = QString::fromLatin1(method) + u' ' + path + u'\n'
                 + QString::fromLatin1(QCryptographicHash::hash(QJsonDocument(body).toJson(QJsonDocument::Compact),
                                                                QCryptographicHash::Sha256)
                                           .toHex());
    return repeat;
}

namespace {

// Where the writes that may have arrived outlive the program: one group per
// write under the SHA-256 of its key (a key may hold a contact's mobile or a
// record's name, which the settings file never shows), with when it was left
// unsure and whether the user was already asked.
const QString kUnsureWritesGroup = QStringLiteral("unsure_writes");
const QString kUnsureSinceKey = QStringLiteral("since");
const QString kUnsureAskedKey = QStringLiteral("asked");
const QString kUnsureHeldOfflineKey = QStringLiteral("held_offline");
const QString kUnsureLeftKey = QStringLiteral("left");
const QString kUnsureBeforeKey = QStringLiteral("before");
// After a week the user has long since looked at the web or at the day's
// list: a write left unsure that long is no longer held.
constexpr qint64 kUnsureKeptDays = 7;

} // namespace

QString APIClient::entryOf(const Repeat& repeat)
{
    return unsureEntryName(APIConfig::shared().api(QString()).toString() + u'\n' + repeat.key);
}

QString APIClient::unsureEntryName(const QString& key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void APIClient::readUnsureWrites()
{
    m_unsure.clear();
    m_unsureRead = false;
}

void APIClient::readUnsureWritesIfNeeded()
{
    if (m_unsureRead)
        return;
    m_unsureRead = true;
    QSettings settings;
    settings.beginGroup(kUnsureWritesGroup);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool changed = false;
    for (const QString& entry : settings.childGroups()) {
        settings.beginGroup(entry);
        const QDateTime since = QDateTime::fromString(settings.value(kUnsureSinceKey).toString(), Qt::ISODate);
        Unsure write;
        write.asked = settings.value(kUnsureAskedKey).toBool();
        write.heldOffline = settings.value(kUnsureHeldOfflineKey).toBool();
        write.left = QDateTime::fromString(settings.value(kUnsureLeftKey).toString(), Qt::ISODate);
        write.before = QJsonDocument::fromJson(settings.value(kUnsureBeforeKey).toByteArray()).object();
        if (!since.isValid()) {
            // An unreadable time keeps the write held: counted from now.
            settings.setValue(kUnsureSinceKey, now.toString(Qt::ISODate));
            changed = true;
        }
        settings.endGroup();
        if (since.isValid() && since.daysTo(now) > kUnsureKeptDays) {
            settings.remove(entry);
            changed = true;
            continue;
        }
        m_unsure.insert(entry, write);
    }
    settings.endGroup();
    if (changed)
        settings.sync();
}

bool APIClient::rememberUnsureWrite(const QString& entry, const Unsure& write)
{
    QSettings settings;
    settings.beginGroup(kUnsureWritesGroup);
    settings.beginGroup(entry);
    // A new try starts the time again; asking keeps the try's time.
    if ((!write.asked && !write.heldOffline) || !settings.contains(kUnsureSinceKey))
        settings.setValue(kUnsureSinceKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    settings.setValue(kUnsureAskedKey, write.asked);
    settings.setValue(kUnsureHeldOfflineKey, write.heldOffline);
    if (write.left.isValid())
        settings.setValue(kUnsureLeftKey, write.left.toString(Qt::ISODateWithMs));
    else
        settings.remove(kUnsureLeftKey);
    if (!write.before.isEmpty())
        settings.setValue(kUnsureBeforeKey, QJsonDocument(write.before).toJson(QJsonDocument::Compact));
    else
        settings.remove(kUnsureBeforeKey);
    settings.endGroup();
    settings.endGroup();
    // On disk now: a program killed next still finds it.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return false;
    m_unsure.insert(entry, write);
    return true;
}

void APIClient::settleUnsureWrite(const QString& entry)
{
    // What was read holds every entry the settings hold: most writes touch
    // no file.
    if (!m_unsure.remove(entry))
        return;
    QSettings settings;
    settings.beginGroup(kUnsureWritesGroup);
    settings.remove(entry);
    settings.endGroup();
    settings.sync();
}

void APIClient::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

QDateTime APIClient::now() const
{
    return m_now ? m_now().toUTC() : QDateTime::currentDateTimeUtc();
}

void APIClient::forgetUnsureWrites()
{
    m_unsure.clear();
    m_unsureRead = true;
    QSettings settings;
    settings.remove(kUnsureWritesGroup);
    settings.sync();
}

QCoro::Task<WriteOutcome> APIClient::remove(QString path, QString token)
{
    // A DELETE repeats safely; what an unsure one leaves is only that a
    // "not found" for its repeat means it went then.
    Repeat repeat;
    repeat.key = QStringLiteral("DELETE ") + path;
    const bool earlierUnsure = mayHaveArrived(repeat);
    QCoro::Task<QJsonObject> write = deleteJSON(std::move(path), std::move(token));
    WriteOutcome outcome = co_await outcomeOfWrite(std::move(write));
    if (outcome.mayHaveArrived()) {
        markLeaving(repeat);
        co_return outcome;
    }
    if (earlierUnsure)
        settleWrite(repeat);
    if (earlierUnsure && outcome.refused() && outcome.httpStatus == 404) {
        WriteOutcome gone;
        gone.alreadyGone = true;
        co_return gone;
    }
    co_return outcome;
}

QCoro::Task<WriteOutcome> APIClient::upload(QString path, QUrl fileURL, std::optional<QString> fileName,
                                            QString fieldName, QString token)
{
    QCoro::Task<QJsonObject> write = uploadAttachment(std::move(path), std::move(fileURL), std::move(fileName),
                                                      std::move(fieldName), std::move(token));
    co_return co_await outcomeOfWrite(std::move(write));
}

APIClient::Page APIClient::pageFromReply(const QJsonObject& reply, int page, int perPage)
{
    Page result;
    const QJsonValue data = reply.value(QLatin1String("data"));
    result.items = JSONValue::toArray(data);
    if (result.items.isEmpty() && data.isObject()) {
        const QJsonObject inner = data.toObject();
        result.items = JSONValue::toArray(inner.value(QLatin1String("data")));
        if (result.items.isEmpty())
            result.items = JSONValue::toArray(inner.value(QLatin1String("products")));
    }
    if (result.items.isEmpty())
        result.items = JSONValue::toArray(reply.value(QLatin1String("products")));
    // A record that is not one (a bare number or text among the records) is
    // left out and counted, never the page.
    if (data.isArray()) {
        const qsizetype unreadable = data.toArray().size() - result.items.size();
        if (unreadable > 0)
            qCWarning(lcBackend) << "page" << page << "of a list:" << unreadable << "records could not be read";
    }
    // A reply that holds no list at all (an empty body among them) says
    // nothing of what the list holds: it is unreadable, never an empty list
    // that would sweep away what is stored.
    const QJsonObject inner = data.toObject();
    if (!data.isArray() && !inner.value(QLatin1String("data")).isArray()
        && !inner.value(QLatin1String("products")).isArray() && !reply.value(QLatin1String("products")).isArray())
        throw ReplyFormatError(QStringLiteral("la respuesta no trae ninguna lista"));

    QJsonObject record = reply;
    for (const char* key : {"meta", "pagination", "data"}) {
        const QJsonValue value = reply.value(QLatin1String(key));
        if (value.isObject()) {
            record = value.toObject();
            break;
        }
    }

    const auto intAt = [](const QJsonObject& object, const char* key) {
        return JSONValue::toInt(object.value(QLatin1String(key)));
    };

    result.currentPage = int(intAt(record, "current_page").value_or(page));
    const std::int64_t pageSize = intAt(record, "per_page").value_or(perPage);
    const std::int64_t count = result.items.size();

    result.total = intAt(record, "total");
    if (!result.total)
        result.total = intAt(reply, "total");
    result.pagingStated = result.total || intAt(record, "last_page") || intAt(reply, "last_page")
                          || intAt(record, "per_page");

    std::int64_t last = 0;
    if (const auto stated = intAt(record, "last_page")) {
        last = *stated;
    } else if (const auto topLevel = intAt(reply, "last_page")) {
        last = *topLevel;
    } else {
        std::optional<std::int64_t> total = intAt(record, "total");
        if (!total)
            total = intAt(reply, "total");
        if (total && pageSize >= 1)
            last = std::max<std::int64_t>(1, (*total + pageSize - 1) / pageSize);
        else
            last = count >= pageSize ? page + 1 : page;
    }

    // A page size below 1 or a last page before this one is a reply that
    // cannot be paged: it ends here rather than asking for pages forever.
    const auto statedLast = intAt(record, "last_page") ? intAt(record, "last_page") : intAt(reply, "last_page");
    if (count == 0 || pageSize < 1 || (statedLast && *statedLast < page))
        last = page;
    else if (count >= pageSize && page >= last)
        last = page + 1;
    result.lastPage = int(std::clamp<std::int64_t>(last, 1, std::numeric_limits<int>::max()));
    return result;
}

namespace {

APIClient::Query pageQuery(APIClient::Query extra, int page, int perPage)
{
    extra.insert(QStringLiteral("page"), QString::number(page));
    extra.insert(QStringLiteral("per_page"), QString::number(perPage));
    return extra;
}

} // namespace

QCoro::Task<APIClient::Page> APIClient::paged(QString path, int page, int perPage, Query extra, QString token,
                                              const QObject* cancelWith)
{
    const Query query = pageQuery(std::move(extra), page, perPage);
    const QJsonObject reply = co_await getJSON(path, query, token, cancelWith);
    co_return pageFromReply(reply, page, perPage);
}

QCoro::Task<NetworkAccess::HttpReply> APIClient::pagedBody(QString path, int page, int perPage, Query extra,
                                                           QString token, const QObject* cancelWith)
{
    const Query query = pageQuery(std::move(extra), page, perPage);
    co_return co_await getBody(path, query, token, cancelWith);
}

APIClient::Page APIClient::pageFromBody(const NetworkAccess::HttpReply& reply, int page, int perPage)
{
    // getBody() let only 2xx statuses through; those never reach the
    // session notice.
    Page result = pageFromReply(mapReply(reply.status, reply.bodyBytes()), page, perPage);
    // RFC 1123, always in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
    const QString date = QString::fromLatin1(reply.header("Date")).trimmed();
    if (date.endsWith(QLatin1String(" GMT"))) {
        const QDateTime at = QLocale::c().toDateTime(date.chopped(4), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
        if (at.isValid())
            result.serverTime = QDateTime(at.date(), at.time(), Qt::UTC);
    }
    return result;
}

QString APIClient::contentTypeForFile(const QString& fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

QCoro::Task<QJsonObject> APIClient::uploadAttachment(QString path, QUrl fileURL, std::optional<QString> fileName,
                                                     QString fieldName, QString token)
{
    const QString localPath = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.toString();
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(localPath, file.errorString());
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(localPath, file.errorString());
    file.close();

    const QByteArray boundary = "OrbelPos-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QString name = sanitizedFileName(fileName && !fileName->isEmpty() ? *fileName : QFileInfo(localPath).fileName());

    QByteArray body;
    body.reserve(contents.size() + 512);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + fieldName.toUtf8() + "\"; filename=\"" + name.toUtf8() + "\"\r\n";
    body += "Content-Type: " + contentTypeForFile(localPath).toLatin1() + "\r\n\r\n";
    body += contents;
    body += "\r\n--" + boundary + "--\r\n";

    QNetworkRequest request = baseRequest(APIConfig::shared().api(path), token);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    co_return co_await sendWrite(request, "POST", body, uploadTimeoutMs);
}
