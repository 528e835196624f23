/*
 * Runs the two ways a customer can sign a job sheet. On the pad, strokes are gathered, rendered to
 * a PNG and either posted or put in the outbox. On the phone, switching the mode fetches a link,
 * and a poll then asks the server until it reports a signature. Both ways end in jobSigned() with
 * a record, except when the reload after an online success fails. The coroutines can outlive the
 * controller, so they test a QPointer after waiting before they touch members, and a generation
 * number tells the current poll from replaced ones.
 */
#include "repair/RepairSignatureController.h"

#include "backend/APIClient.h"
#include "backend/ErrorText.h"
#include "core/JSONValue.h"
#include "store/AppDatabase.h"
#include "sync/SyncClock.h"
#include "sync/SyncEngine.h"
#include "ui/L10n.h"

#include <QBuffer>
#include <QJsonValue>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>

namespace {

QString jobPath(qint64 id, const char* tail)
{
    return QStringLiteral("job-sheet/") + QString::number(id) + QLatin1String(tail);
}

} // namespace

RepairSignatureController::RepairSignatureController(const RepairJob& job, TokenProvider token, QObject* parent)
    : QObject(parent)
    , m_job(job)
    , m_token(std::move(token))
    , m_clock(std::make_shared<SyncClock>())
{
}

RepairSignatureController::~RepairSignatureController()
{
    // Wakes a poll that is still waiting, so its coroutine ends soon instead of sitting out the
    // interval.
    cancelPoll();
}

void RepairSignatureController::setClock(std::shared_ptr<SyncClock> clock)
{
    // A null clock is ignored, so poll() can use m_clock without a check.
    if (clock)
        m_clock = std::move(clock);
}

// ---- state -------------------------------------------------------------------------

void RepairSignatureController::setMode(const QString& mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
    // Coming back to "qr" with a link already fetched only restarts the poll; see createQR().
    if (mode == QLatin1String("qr"))
        createQR();
    else
        cancelPoll();
}

void RepairSignatureController::addStroke(const Stroke& stroke)
{
    if (stroke.size() < 2)
        return;
    m_strokes.append(stroke);
    Q_EMIT strokesChanged();
}

void RepairSignatureController::clearStrokes()
{
    if (m_strokes.isEmpty())
        return;
    m_strokes.clear();
    Q_EMIT strokesChanged();
}

void RepairSignatureController::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
}

void RepairSignatureController::setError(const std::optional<QString>& text)
{
    if (m_error == text)
        return;
    m_error = text;
    Q_EMIT errorChanged();
}

void RepairSignatureController::setSignURL(const QString& url)
{
    if (m_signURL == url)
        return;
    m_signURL = url;
    Q_EMIT signURLChanged();
}

bool RepairSignatureController::signLinkOpenable() const
{
    // Strict parsing refuses malformed text that the default mode would repair. An address without
    // a scheme, such as "host/sign", fails the scheme test.
    const QUrl url(m_signURL, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// ---- drawing -----------------------------------------------------------------------

QString RepairSignatureController::pendingStamp()
{
    return QStringLiteral("Pendiente de sincronización");
}

QPointF RepairSignatureController::normalised(const QPointF& position, const QSizeF& pad)
{
    // The comparison order sends NaN and negatives to 0. On a 300 x 120 pad, the position (150,
    // 150) gives 0.5 and 1.25, so the result is (0.5, 1).
    auto clamp = [](double value) { return value <= 0 || std::isnan(value) ? 0.0 : std::min(value, 1.0); };
    if (pad.width() <= 0 || pad.height() <= 0)
        return {0, 0};
    return {clamp(position.x() / pad.width()), clamp(position.y() / pad.height())};
}

QByteArray RepairSignatureController::signaturePNG(const QList<Stroke>& strokes)
{
    QImage image(imageWidth, imageHeight, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        for (const Stroke& stroke : strokes) {
            if (stroke.size() < 2)
                continue;
            // Image rows grow downward like the pad's, so the pad's top is the image's top.
            QPainterPath path(QPointF(stroke[0].x() * imageWidth, stroke[0].y() * imageHeight));
            // Normalised points scale to the image whatever the pad's size was: (0.5, 0.25) lands
            // at (450, 90).
            for (qsizetype i = 1; i < stroke.size(); ++i)
                path.lineTo(stroke[i].x() * imageWidth, stroke[i].y() * imageHeight);
            painter.drawPath(path);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

// ---- saving on this computer -------------------------------------------------------

QCoro::Task<> RepairSignatureController::saveDirect()
{
    if (m_busy)
        co_return;
    const QByteArray png = signaturePNG(m_strokes);
    if (png.isEmpty())
        co_return;
    const QString dataURL = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    // Set before the first wait, so a second confirm returns at the guard above. Each way out of
    // save() has to clear it while the controller lives.
    setBusy(true);
    setError(std::nullopt);
    co_await save(dataURL);
}

QCoro::Task<> RepairSignatureController::save(QString dataURL)
{
    // The parameters of these coroutines are taken by value, since the caller's strings may be
    // gone when they resume.
    const QPointer<RepairSignatureController> self(this);
    const std::optional<QString> token = m_token ? m_token() : std::nullopt;
    const bool online = SyncEngine::shared().isOnline();
    // A sheet made here that the server has not taken yet is signed through
    // the outbox, after its creation.
    if (token && !token->isEmpty() && online && m_job.id > 0) {
        const QString path = jobPath(m_job.id, "/signature");
        const QJsonObject body{{QStringLiteral("signature"), dataURL}};
        const QString bearer = *token;
        // A signature sent again replaces the same one: no look-up needed.
        const WriteOutcome written = co_await APIClient::shared().post(path, body, bearer);
        if (!self)
            co_return;
        if (!written.accepted()) {
            // Not queued: the user sees why and can confirm again.
            setError(written.message());
            setBusy(false);
            co_return;
        }
        // A failed reload still counts as saved: busy ends below, but no jobSigned() is sent.
        co_await refresh(bearer);
        if (self)
            setBusy(false);
        co_return;
    }

    const QJsonObject payload{{QStringLiteral("id"), m_job.id}, {QStringLiteral("signature"), dataURL}};
    const QString text = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!AppDatabase::shared().enqueueOutbox(uuid, QStringLiteral("repair_signature"), text)) {
        // Nothing will be sent later: keep the drawing and say so.
        setError(L10n::t(QStringLiteral("rjd.sig.storeFailed")));
        setBusy(false);
        co_return;
    }
    SyncEngine::shared().pendingRefresh();
    QJsonObject marked = m_job.raw;
    marked.insert(QStringLiteral("customer_signature"), QStringLiteral("pending-local-signature"));
    marked.insert(QStringLiteral("customer_signed_at"), pendingStamp());
    // Busy is cleared before the signal, as a listener may close the sheet and nothing here
    // touches the controller afterwards.
    setBusy(false);
    Q_EMIT jobSigned(marked);
}

QCoro::Task<> RepairSignatureController::refresh(QString token)
{
    const QPointer<RepairSignatureController> self(this);
    const QString path = QStringLiteral("repair/job-sheets/") + QString::number(m_job.id);
    const APIClient::Query query;
    QJsonObject reply;
    try {
        reply = co_await APIClient::shared().getJSON(path, query, token);
    } catch (...) {
        co_return; // the signature is stored; the caller keeps its copy
    }
    if (!self)
        co_return;
    // The record may come wrapped in "data" or as the reply itself; both forms are accepted.
    const QJsonValue data = reply.value(QStringLiteral("data"));
    Q_EMIT jobSigned(data.isObject() ? data.toObject() : reply);
}

// ---- signing on the phone ----------------------------------------------------------

void RepairSignatureController::createQR()
{
    const std::optional<QString> token = m_token ? m_token() : std::nullopt;
    const bool hasToken = token && !token->isEmpty();
    // An existing link is reused and only its poll restarts. Without a token nothing happens, and
    // no error is set.
    if (!m_signURL.isEmpty()) {
        if (hasToken)
            startPolling(*token);
        return;
    }
    // Switching modes back and forth while a request is out must not ask for a second link.
    if (m_linkBusy)
        return;
    if (hasToken && SyncEngine::shared().isOnline()) {
        QCoro::connect(requestLink(*token), this, [] {});
        return;
    }
    setError(L10n::t(QStringLiteral("rjd.sig.phoneNeedsNet")));
}

QCoro::Task<> RepairSignatureController::requestLink(QString token)
{
    const QPointer<RepairSignatureController> self(this);
    m_linkBusy = true;
    const QString path = jobPath(m_job.id, "/signature-token");
    const QJsonObject body;
    const WriteOutcome written = co_await APIClient::shared().post(path, body, token);
    if (!self)
        co_return;
    // Cleared on refusal too, so choosing "qr" again can retry.
    m_linkBusy = false;
    if (!written.accepted()) {
        setError(written.message());
        co_return;
    }
    const QJsonObject reply = written.record;
    setSignURL(JSONValue::toString(reply.value(QStringLiteral("sign_url"))).value_or(QString()));
    // A link that came while the pad was chosen again waits for the next switch.
    if (m_mode == QLatin1String("qr"))
        startPolling(token);
}

void RepairSignatureController::startPolling(const QString& token)
{
    cancelPoll();
    // Cancelling also raises the number: if poll 1 is running, the cancel makes it 2 and the new
    // poll gets 3, so the old one can never match again.
    const quint64 generation = ++m_pollGeneration;
    m_polling = true;
    QCoro::connect(poll(token, generation), this, [] {});
}

void RepairSignatureController::cancelPoll()
{
    if (!m_polling)
        return;
    // Raised before pollEnded() wakes the waiting poll, which then finds itself out of date and
    // stops.
    ++m_pollGeneration;
    m_polling = false;
    Q_EMIT pollEnded();
}

QCoro::Task<> RepairSignatureController::poll(QString token, quint64 generation)
{
    const QPointer<RepairSignatureController> self(this);
    const std::shared_ptr<SyncClock> clock = m_clock;
    const QString path = jobPath(m_job.id, "/signature-status");
    const APIClient::Query query;
    const auto current = [&self, generation] { return self && self->m_pollGeneration == generation; };
    // 180 attempts of 2000 ms make about six minutes of waiting, plus the time the requests take.
    for (int attempt = 0; attempt < pollAttempts; ++attempt) {
        if (!current())
            co_return;
        {
            // Each attempt has its own timer, and leaving the scope also drops its link to
            // pollEnded().
            QTimer wait;
            wait.setSingleShot(true);
            // A cancel ends the wait at once; no request follows it.
            connect(this, &RepairSignatureController::pollEnded, &wait, [&wait] { wait.start(0); });
            wait.start(clock->realDelay(std::chrono::milliseconds(pollIntervalMs)));
            co_await wait;
        }
        if (!current())
            co_return;
        bool signedNow = false;
        try {
            const QJsonObject reply = co_await APIClient::shared().getJSON(path, query, token);
            signedNow = JSONValue::toBool(reply.value(QStringLiteral("signed"))).value_or(false);
        } catch (...) {
            // A failed status request counts as an attempt; the poll goes on.
        }
        // Only the controller's life is checked here, not the generation: a signature reported by
        // a request already under way counts even after a cancel.
        if (!self)
            co_return;
        if (signedNow) {
            m_signed = true;
            Q_EMIT signedChanged();
            // After a cancel or restart the polling flag belongs to someone else, so this poll
            // leaves it and the end signal alone.
            if (self->m_pollGeneration == generation) {
                m_polling = false;
                Q_EMIT pollEnded();
            }
            co_await refresh(token);
            co_return;
        }
    }
    // Out of attempts without a signature: the poll ends with no error set, and choosing "qr"
    // again starts a new one.
    if (current()) {
        m_polling = false;
        Q_EMIT pollEnded();
    }
}
