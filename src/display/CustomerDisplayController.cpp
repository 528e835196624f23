/*
 * Chooses the pane and the advertisement from the session and settings it observes, and relays
 * their changes as one signal. The rotation keeps only an index; the live list is worked out from
 * the disk at each use, so the index can lie past its end and is clamped where it is read.
 * Pictures advance on the timer through tick(), videos through videoEnded() or videoFailed(), and
 * both ways meet in advanceAd() and setAdIndex().
 */
#include "display/CustomerDisplayController.h"

#include "core/DisplayFormat.h"

#include "display/CustomerDisplaySession.h"
#include "display/CustomerDisplaySettings.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>

CustomerDisplayController::CustomerDisplayController(CustomerDisplaySession& session,
                                                     CustomerDisplaySettings& settings, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_settings(settings)
    , m_rotation(new QTimer(this))
{
    // One timer for the controller's life, started again only when the
    // period itself changes.
    m_rotation->setTimerType(Qt::CoarseTimer);
    connect(m_rotation, &QTimer::timeout, this, &CustomerDisplayController::tick);
    m_rotation->start(periodMs(m_settings.interval()));
    connect(&m_settings, &CustomerDisplaySettings::intervalChanged, this, &CustomerDisplayController::followInterval);

    // One loop can connect these because the signals share a signature; a signal with other
    // parameters would need its own connect.
    for (auto signal : {&CustomerDisplaySession::customerChanged, &CustomerDisplaySession::linesChanged,
                        &CustomerDisplaySession::totalChanged, &CustomerDisplaySession::thankYouChanged,
                        &CustomerDisplaySession::invoiceChanged}) {
        connect(&m_session, signal, this, &CustomerDisplayController::changed);
    }
    connect(&m_settings, &CustomerDisplaySettings::welcomeChanged, this, &CustomerDisplayController::changed);
    connect(&m_settings, &CustomerDisplaySettings::adPathsChanged, this, &CustomerDisplayController::changed);
}

CustomerDisplayController::~CustomerDisplayController() = default;

CustomerDisplayController::Pane CustomerDisplayController::pane() const
{
    // Thanks come first, even while the session still holds lines.
    if (m_session.thankYou())
        return Pane::thanks;
    return m_session.lines().isEmpty() ? Pane::idle : Pane::sale;
}

QStringList CustomerDisplayController::livePaths() const
{
    QStringList live;
    for (const QString& path : m_settings.adPaths()) {
        if (QFileInfo(path).isFile())
            live.append(path);
    }
    return live;
}

QString CustomerDisplayController::shownAd() const
{
    const QStringList live = livePaths();
    if (live.isEmpty())
        return {};
    // With index 4 and three live paths this shows position 2; the stored index is left as it is.
    return live.at(std::min(m_adIndex, int(live.size()) - 1));
}

int CustomerDisplayController::periodMs(double interval)
{
    // NaN needs its own test because every comparison with it is false, and it would otherwise
    // reach lround(). An interval of 2.5 gives 3000 ms, 4.2 gives 4200 ms.
    if (std::isnan(interval) || interval < 3)
        interval = 3;
    // A timer holds an int of milliseconds; a day is more than any shop asks.
    return int(std::lround(std::min(interval, 86400.0) * 1000));
}

void CustomerDisplayController::followInterval()
{
    const int period = periodMs(m_settings.interval());
    // Starting a running timer begins its countdown again, so an unchanged period leaves it alone.
    if (period != m_rotation->interval() || !m_rotation->isActive())
        m_rotation->start(period);
}

void CustomerDisplayController::tick()
{
    const QStringList live = livePaths();
    if (live.size() < 2)
        return;
    // Advertisements were removed under the index: the one shown is the last.
    if (m_adIndex >= live.size())
        setAdIndex(int(live.size()) - 1);
    if (CustomerDisplaySettings::isVideo(live.at(m_adIndex)))
        return;
    advanceAd();
}

void CustomerDisplayController::advanceAd()
{
    const qsizetype count = livePaths().size();
    if (count == 0)
        return;
    // With three live paths, 2 wraps to 0. A lone advertisement at 0 stays at 0, and no signal is
    // sent.
    setAdIndex(int((qsizetype(m_adIndex) + 1) % count));
}

void CustomerDisplayController::videoEnded(const QString& path)
{
    // A late report from a video that has already been replaced must not skip the current
    // advertisement.
    if (path == shownAd())
        advanceAd();
}

void CustomerDisplayController::videoFailed(const QString& path)
{
    // A lone video that fails stays selected, as there is nothing to move on to.
    if (livePaths().size() >= 2 && path == shownAd())
        advanceAd();
}

void CustomerDisplayController::setAdIndex(int index)
{
    if (m_adIndex == index)
        return;
    m_adIndex = index;
    Q_EMIT adIndexChanged();
}

QString CustomerDisplayController::money(double amount)
{
    return DisplayFormat::money(amount);
}

QString CustomerDisplayController::quantity(double qty)
{
    // Halves round away from zero, so 2.5 is shown as 3.
    return DisplayFormat::quantity(std::round(qty)) + QStringLiteral(" \u00D7");
}
