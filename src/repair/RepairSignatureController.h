#pragma once

#include "repair/RepairJob.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class SyncClock;

// The state and actions of the customer signature sheet, without widgets:
// the strokes drawn on this computer's pad and their saving (sent at once
// when online with a token, else queued in the outbox), and the phone mode
// (a signing link from the server and the poll of its status).
//
// Main thread only. A poll runs at most once per controller; it is cancelled
// when the mode leaves "qr" and when the controller goes.
class RepairSignatureController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool isSigned READ isSigned NOTIFY signedChanged)
    Q_PROPERTY(QString signURL READ signURL NOTIFY signURLChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    using Stroke = QList<QPointF>; // points normalised to the pad, 0..1 on each axis
    using TokenProvider = std::function<std::optional<QString>()>;

    static constexpr int pollAttempts = 180;
    static constexpr int pollIntervalMs = 2000;
    static constexpr int imageWidth = 900;
    static constexpr int imageHeight = 360;
    // What a signature still in the outbox carries as its signing time: the
    // record keeps it as written; the page shows it in the chosen language.
    static QString pendingStamp();

    RepairSignatureController(const RepairJob& job, TokenProvider token, QObject* parent = nullptr);
    ~RepairSignatureController() override;

    const RepairJob& job() const { return m_job; }

    // "mac" (the pad) or "qr" (the phone). Becoming "qr" asks for the link;
    // leaving it cancels the poll. Strokes, link and error survive.
    QString mode() const { return m_mode; }
    void setMode(const QString& mode);

    const QList<Stroke>& strokes() const { return m_strokes; }
    // A stroke of fewer than two points is dropped.
    void addStroke(const Stroke& stroke);
    void clearStrokes();
    bool canClear() const { return !m_strokes.isEmpty(); }
    bool canConfirm() const { return !m_busy && !m_strokes.isEmpty(); }

    bool busy() const { return m_busy; }
    bool isSigned() const { return m_signed; }
    QString signURL() const { return m_signURL; }
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    // The link may be opened in the browser: an absolute http(s) address.
    bool signLinkOpenable() const;
    bool polling() const { return m_polling; }

    // A pointer position on a pad of `pad` size, normalised and clamped.
    static QPointF normalised(const QPointF& position, const QSizeF& pad);
    // The strokes drawn black, 4 units wide with round caps, on a white
    // 900 x 360 image, the pad's top at the image's top; empty on failure.
    static QByteArray signaturePNG(const QList<Stroke>& strokes);

    // How long the poll's waits really last (tests: none, recorded).
    void setClock(std::shared_ptr<SyncClock> clock);

    // The pad's confirm: renders the PNG and saves it, online or queued.
    QCoro::Task<> saveDirect();
    // Gets the signing link (once) and starts the poll.
    void createQR();
    // Starts the status poll with this token, replacing a running one.
    void startPolling(const QString& token);
    void cancelPoll();
    // Reloads the job sheet and hands it on; a failure is silent.
    QCoro::Task<> refresh(QString token);

Q_SIGNALS:
    void modeChanged();
    void strokesChanged();
    void busyChanged();
    void signedChanged();
    void signURLChanged();
    void errorChanged();
    // A signature is stored: the job sheet as it now stands.
    void jobSigned(const QJsonObject& job);
    // The poll ended (signed, cancelled, or out of attempts).
    void pollEnded();

private:
    QCoro::Task<> requestLink(QString token);
    QCoro::Task<> poll(QString token, quint64 generation);
    QCoro::Task<> save(QString dataURL);
    void setBusy(bool value);
    void setError(const std::optional<QString>& text);
    void setSignURL(const QString& url);

    RepairJob m_job;
    TokenProvider m_token;
    std::shared_ptr<SyncClock> m_clock;
    QString m_mode = QStringLiteral("mac");
    QList<Stroke> m_strokes;
    QString m_signURL;
    bool m_signed = false;
    bool m_busy = false;
    bool m_linkBusy = false;
    std::optional<QString> m_error;
    quint64 m_pollGeneration = 0;
    bool m_polling = false;
};
