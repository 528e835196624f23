#include "WriteOutcome.h"

#include "AuthError.h"
#include "ErrorText.h"
#include "FileReadError.h"
#include "NetworkError.h"
#include "ReplyFormatError.h"
#include "core/JSONValue.h"
#include "core/TextLimit.h"

#include <QJsonArray>

namespace {

QList<QJsonObject> outcomeLevels(const QJsonObject& reply)
{
    QList<QJsonObject> levels{reply};
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (data.isObject()) {
        levels.append(data.toObject());
    } else if (data.isArray()) {
        const QList<QJsonObject> items = JSONValue::toArray(data);
        if (!items.isEmpty())
            levels.append(items.first());
    }
    return levels;
}

std::optional<QString> outcomeText(const QJsonValue& value)
{
    // Words are text: a number or a flag is no reason.
    std::optional<QString> text;
    if (value.isString())
        text = value.toString();
    if (!text && value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            text = outcomeText(item);
            if (text)
                break;
        }
    }
    if (text) {
        // The server's words reach banners, cards and the outbox's rows: a
        // reason of megabytes is cut where it is read.
        *text = TextLimit::cut(text->trimmed());
        if (text->isEmpty())
            return std::nullopt;
    }
    return text;
}

// The words the server puts under a refusal's own keys: "error" (an
// object's "message", or a text) and the kind's own ("yappy_error",
// "stock_error", ...).
std::optional<QString> outcomeRefusalWordsAt(const QJsonObject& record)
{
    const QJsonValue error = record.value(QLatin1String("error"));
    if (error.isObject()) {
        if (auto text = outcomeText(error.toObject().value(QLatin1String("message"))))
            return text;
    } else if (auto text = outcomeText(error)) {
        return text;
    }
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        if (it.key().endsWith(QLatin1String("_error")) && it.value().isString()) {
            if (auto text = outcomeText(it.value()))
                return text;
        }
    }
    return std::nullopt;
}

std::optional<QString> outcomeWordsAt(const QJsonObject& record)
{
    const QJsonValue error = record.value(QLatin1String("error"));
    if (auto text = error.isObject() ? outcomeText(error.toObject().value(QLatin1String("message"))) : outcomeText(error))
        return text;
    for (const char* key : {"msg", "message"}) {
        if (auto text = outcomeText(record.value(QLatin1String(key))))
            return text;
    }
    if (auto text = outcomeRefusalWordsAt(record))
        return text;
    const QJsonValue errors = record.value(QLatin1String("errors"));
    if (errors.isObject()) {
        const QJsonObject fields = errors.toObject();
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            if (auto text = outcomeText(it.value()))
                return text;
        }
    } else if (auto text = outcomeText(errors)) {
        return text;
    }
    return std::nullopt;
}

// A refusal inside a 2xx, one rule for writes and reads, level by level:
// a flag saying no ("success" or "ok" false, "error" true or an "error"
// object) refuses; a level that says yes ("success" or "ok" true, or an
// "id": a record the server describes was stored, and words beside it, a
// fiscal document's or a notice's error, do not undo it) takes; "status"
// "error" and the server's words under a refusal's key ("error" as a text, a
// key ending in "_error") refuse where no level says yes.
enum class Says { no, yes, words, nothing };

// "ok" only as a flag (true, false or their text): a summary may count its
// "ok" items.
std::optional<bool> okFlag(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

Says outcomeFlagAt(const QJsonObject& record)
{
    const std::optional<bool> success = JSONValue::toBool(record.value(QLatin1String("success")));
    const std::optional<bool> ok = okFlag(record.value(QLatin1String("ok")));
    const QJsonValue error = record.value(QLatin1String("error"));
    const QJsonValue status = record.value(QLatin1String("status"));
    const bool statusError = status.isString() && status.toString().trimmed().compare(QLatin1String("error"), Qt::CaseInsensitive) == 0;
    if (success == false || ok == false || error.isObject() || (error.isBool() && error.toBool()))
        return Says::no;
    if (success == true || ok == true || record.contains(QLatin1String("id")))
        return Says::yes;
    if (statusError || outcomeRefusalWordsAt(record))
        return Says::words;
    return Says::nothing;
}

} // namespace

std::optional<QString> WriteOutcome::wordsOf(const QJsonObject& reply)
{
    for (const QJsonObject& level : outcomeLevels(reply)) {
        if (auto text = outcomeWordsAt(level))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> WriteOutcome::refusalOf(const QJsonObject& reply, const QString& fallback)
{
    if (!fromReply(reply).refused())
        return std::nullopt;
    return wordsOf(reply).value_or(fallback);
}

std::optional<QString> WriteOutcome::readRefusalOf(const QJsonObject& reply, const QString& fallback)
{
    // Only the reply's own level speaks: a read's records may well hold a
    // column called "error" or "status".
    const Says says = outcomeFlagAt(reply);
    if (says != Says::no && says != Says::words)
        return std::nullopt;
    QJsonObject own = reply;
    own.remove(QLatin1String("data"));
    return wordsOf(own).value_or(fallback);
}

QString WriteOutcome::mayHaveArrivedText()
{
    return QStringLiteral("El servidor no confirmó si lo guardó: puede haberlo recibido. "
                          "Revise en la web antes de repetirlo.");
}

QString WriteOutcome::heldText()
{
    return QStringLiteral("El envío anterior puede haber llegado al servidor y no se envió de nuevo. "
                          "Revise en la web; si no está, pulse otra vez para enviarlo.");
}

QString WriteOutcome::stillStoringText(const QDateTime& from)
{
    return QStringLiteral("El envío anterior puede estar guardándose todavía en el servidor y no se envió de nuevo. "
                          "Pulse otra vez a partir de las %1: entonces se buscará primero en el servidor.")
        .arg(from.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
}

QString WriteOutcome::lookUpFailedText()
{
    return QStringLiteral("No se pudo comprobar en el servidor si el envío anterior llegó; no se envió de nuevo.");
}

QString WriteOutcome::heldOfflineText()
{
    return QStringLiteral("El envío anterior puede haber llegado al servidor y sin conexión no se puede comprobar. "
                          "Pulse otra vez para dejarlo en cola: antes de enviarlo, Sincronización le pedirá revisarlo "
                          "en la web.");
}

QString WriteOutcome::markNotStoredText()
{
    return QStringLiteral("No se pudo anotar el envío en este equipo y no se envió. Revise el espacio libre del disco "
                          "y pulse de nuevo.");
}

QString WriteOutcome::noReasonText()
{
    return QStringLiteral("El servidor rechazó el envío sin dar motivo.");
}

WriteOutcome WriteOutcome::fromReply(const QJsonObject& reply)
{
    WriteOutcome outcome;
    outcome.record = reply;
    outcome.httpStatus = 200;
    const QList<QJsonObject> levels = outcomeLevels(reply);
    const auto refuseAt = [&](const QJsonObject& level) {
        outcome.kind = Kind::refused;
        outcome.words = outcomeWordsAt(level).value_or(wordsOf(reply).value_or(noReasonText()));
    };
    bool saysYes = false;
    for (const QJsonObject& level : levels) {
        const Says says = outcomeFlagAt(level);
        if (says == Says::no) {
            refuseAt(level);
            return outcome;
        }
        saysYes = saysYes || says == Says::yes;
    }
    for (const QJsonObject& level : levels) {
        if (!saysYes && outcomeFlagAt(level) == Says::words) {
            refuseAt(level);
            return outcome;
        }
    }
    return outcome;
}

WriteOutcome WriteOutcome::fromFailure(std::exception_ptr error)
{
    WriteOutcome outcome;
    outcome.error = error;
    outcome.words = TextLimit::cut(errorText(error));
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        outcome.httpStatus = e.httpStatus();
        outcome.retryAfterSeconds = e.retryAfterSeconds();
        const int status = e.httpStatus();
        if (e.kind() != AuthError::Kind::server) {
            // A refused session, or no reply: the content was not judged.
            outcome.kind = status > 0 ? Kind::notTaken : Kind::notSent;
        } else if (status == 429 || status == 408 || e.isIntermediaryPage()) {
            outcome.kind = Kind::notTaken;
            if (e.isBusy())
                outcome.words = QStringLiteral("El servidor está ocupado y no tomó el envío; se intentará más tarde.");
        } else if (status >= 400 && status <= 499) {
            outcome.kind = Kind::refused;
        } else if (status >= 500 || (status >= 200 && status <= 299)) {
            // The request reached the server, or a gateway in front of it that
            // gave up waiting; an unreadable success was stored as well.
            outcome.kind = Kind::mayHaveArrived;
        } else if (status == 0 && e.isBusy()) {
            outcome.kind = Kind::mayHaveArrived;
        } else {
            outcome.kind = status > 0 ? Kind::mayHaveArrived : Kind::notSent;
        }
        if (outcome.kind == Kind::refused && (e.isBusy() || outcome.words.trimmed().isEmpty()))
            outcome.words = noReasonText();
    } catch (const NetworkError& e) {
        switch (e.kind()) {
        case NetworkError::Kind::connectionRefused:
        case NetworkError::Kind::hostNotFound:
        case NetworkError::Kind::secureConnectionFailed:
        case NetworkError::Kind::redirectRefused:
            outcome.kind = Kind::notSent;
            break;
        default:
            outcome.kind = Kind::mayHaveArrived;
            break;
        }
    } catch (const ReplyFormatError&) {
        outcome.kind = Kind::mayHaveArrived;
    } catch (...) {
        outcome.kind = Kind::notSent;
    }
    // What may have arrived keeps the server's own words for the record (a
    // gateway's status, an internal error), never an internal marker nor a
    // transport sentence telling the user to try again.
    if (outcome.kind == Kind::mayHaveArrived) {
        bool serverWords = false;
        try {
            std::rethrow_exception(error);
        } catch (const AuthError& e) {
            serverWords = e.kind() == AuthError::Kind::server && !e.isBusy() && e.httpStatus() >= 500;
            if (e.isBusy())
                outcome.words.clear();
        } catch (...) {
        }
        if (!serverWords && !outcome.words.isEmpty())
            outcome.words = mayHaveArrivedText();
    }
    return outcome;
}

QString WriteOutcome::message() const
{
    switch (kind) {
    case Kind::accepted:
        return QString();
    case Kind::mayHaveArrived:
        return mayHaveArrivedText();
    case Kind::refused:
        return words.trimmed().isEmpty() ? noReasonText() : words;
    case Kind::notTaken:
    case Kind::notSent:
        break;
    }
    return words;
}

QString WriteOutcome::message(const QString& refusedWithoutReason) const
{
    const QString text = message();
    return kind == Kind::refused && text == noReasonText() ? refusedWithoutReason : text;
}

QJsonObject WriteOutcome::data() const
{
    const QJsonValue inner = record.value(QLatin1String("data"));
    return inner.isObject() ? inner.toObject() : record;
}
