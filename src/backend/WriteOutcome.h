#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

// What one write to the server (a POST, PUT, DELETE or upload) came to, read
// once here for every screen and for the push, so that an answer means the
// same whoever sent it. A refusal is never taken for success, and a write
// that may have been stored is never taken for one that was not.
struct WriteOutcome
{
    enum class Kind {
        // The server took it: `record` is its reply.
        accepted,
        // The server answered and did not take it (a 2xx saying so, or a
        // 4xx about the content): `words` are its reasons.
        refused,
        // The server answered that it did not take it for now (429, 408, a
        // refused session): nothing stored, the same write may go again.
        notTaken,
        // The request never reached a server (connection refused, name not
        // found, no route, no secure connection, an unreadable file):
        // nothing stored, the same write may go again.
        notSent,
        // The request left and no readable answer came back (time-out,
        // dropped connection, any 5xx, an unreadable 2xx): the server may
        // have stored it. Never send it again without looking first.
        mayHaveArrived,
    };

    Kind kind = Kind::accepted;
    // The reply of an accepted write (or of a refusal inside a 2xx).
    QJsonObject record;
    // The server's words (refused, or a 5xx's own), or what went wrong; empty
    // for a busy 503.
    QString words;
    // The HTTP status when one came; 0 otherwise.
    int httpStatus = 0;
    // For notTaken: the delay the server asked for, in seconds.
    std::optional<int> retryAfterSeconds;
    // The failure when the write threw.
    std::exception_ptr error;
    // notSent because an earlier try of the same write may have arrived: it
    // was not sent again, and `words` ask the user to look first.
    bool held = false;
    // held because the earlier try may still be under way at the server
    // (not listed yet proves nothing): the write waits and is looked for
    // again later, never left to the user to send again meanwhile.
    bool stillStoring = false;
    // accepted without sending: an earlier try that may have arrived was
    // found on the server, and `record` holds it under "data".
    bool foundOnServer = false;
    // accepted with no record: a DELETE whose earlier try may have arrived
    // was answered "not found" (404) when pressed again: it is gone.
    bool alreadyGone = false;

    bool accepted() const { return kind == Kind::accepted; }
    bool refused() const { return kind == Kind::refused; }
    bool mayHaveArrived() const { return kind == Kind::mayHaveArrived; }
    // Nothing was stored: the same write may be made again as it is.
    bool nothingStored() const { return kind == Kind::notTaken || kind == Kind::notSent || kind == Kind::refused; }
    bool busy() const { return kind == Kind::notTaken && (httpStatus == 429 || httpStatus == 503); }

    // The one sentence the user reads for an outcome that is not accepted:
    // the server's words, the sentence for a write that may have arrived, or
    // why it did not go. Never an internal code.
    QString message() const;
    // message(), with the screen's own sentence for a refusal that gave no
    // reason.
    QString message(const QString& refusedWithoutReason) const;
    // The record inside the reply: its "data" object, else the reply.
    QJsonObject data() const;

    // A 2xx reply, by the one rule of a refusal inside a 2xx: refused when
    // it, its "data" object or the first item of its "data" list says
    // "success": false or "ok": false, or carries "error": true or an
    // "error" object; or when one of them says "status": "error" or holds
    // the server's words under "error" (a text) or a key ending in "_error"
    // and none says "success"/"ok": true nor carries an "id"; accepted
    // otherwise. "ok" counts only as a flag (true, false or their text).
    static WriteOutcome fromReply(const QJsonObject& reply);
    // A read's 2xx reply judged by the same rule at the reply's own level
    // only (a read's records may hold an "error" or a "status" column): the
    // server's words, or `fallback` when it gave none. None for a reply that
    // carries what was asked.
    static std::optional<QString> readRefusalOf(const QJsonObject& reply, const QString& fallback);
    // A write that threw (what APIClient throws for statuses and transport).
    static WriteOutcome fromFailure(std::exception_ptr error);
    // The server's own words in a reply: "error" (an object's "message" or a
    // text), "msg", "message", the kind's own keys ("yappy_error", any text
    // under a key ending in "_error"), else the first text of "errors"; in
    // the reply itself, then its "data" object or first "data" item.
    static std::optional<QString> wordsOf(const QJsonObject& reply);

    // A 2xx reply read by fromReply: the refusal's words (else `fallback`)
    // when it is one, none when the server took the write.
    static std::optional<QString> refusalOf(const QJsonObject& reply, const QString& fallback);

    // The sentences of the kinds, for callers that build their own.
    static QString mayHaveArrivedText();
    static QString noReasonText();
    static QString heldText();
    // Held while the earlier try may still be being stored: press again
    // from `from` (UTC), shown in this computer's time.
    static QString stillStoringText(const QDateTime& from);
    static QString lookUpFailedText();
    // Not sent: this computer could not store that it was leaving.
    static QString markNotStoredText();
    // Held offline: the earlier try may have arrived and cannot be checked.
    static QString heldOfflineText();
};
