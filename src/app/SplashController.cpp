/*
 * Turns what the sync engine reports into values a splash can draw: a percentage, a step's state,
 * the width of the fill and text cut to a given space. The engine's signals and a one-second timer
 * all end in changed(), which carries no data, so a listener reads the getters again. The static
 * functions use only their arguments and the fixed step list.
 */
#include "SplashController.h"

#include "sync/SyncEngine.h"

#include <QFontMetrics>
#include <QTimer>

#include <cmath>

SplashController::SplashController(const QString& status, bool meter, QObject* parent)
    : QObject(parent)
    , m_status(status)
    , m_meter(meter)
{
    connect(&SyncEngine::shared(), &SyncEngine::progressChanged, this, &SplashController::changed);
    connect(&SyncEngine::shared(), &SyncEngine::progressDetailChanged, this, &SplashController::changed);
    connect(&SyncEngine::shared(), &SyncEngine::phaseChanged, this, &SplashController::changed);
    // The seconds to the next try count down while it waits.
    m_countdown = new QTimer(this);
    m_countdown->setInterval(1000);
    connect(m_countdown, &QTimer::timeout, this, &SplashController::changed);
    connect(&SyncEngine::shared(), &SyncEngine::retryChanged, this, &SplashController::followRetry);
    // A retry may already be pending when the splash opens, with its signal past; this call starts
    // the countdown for it.
    followRetry();
}

void SplashController::followRetry()
{
    if (SyncEngine::shared().nextTryAt())
        m_countdown->start();
    else
        m_countdown->stop();
    Q_EMIT changed();
}

void SplashController::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT changed();
}

const QList<SplashController::Step>& SplashController::steps()
{
    // The order matters: a step without its own start begins where its predecessor ends. Only the
    // last sets one, so at 0.85 contacts are done and the outbox still waits for 0.90.
    static const QList<Step> list = {
        {QStringLiteral("splash.step.sites"), 0.10},
        {QStringLiteral("splash.step.products"), 0.62},
        {QStringLiteral("splash.step.contacts"), 0.82},
        {QStringLiteral("splash.step.outbox"), 1.0, 0.90},
    };
    return list;
}

SplashController::StepState SplashController::stepState(int index, double progress)
{
    const QList<Step>& list = steps();
    if (index < 0 || index >= list.size())
        return StepState::waiting;
    const double from = list[index].from >= 0 ? list[index].from : index == 0 ? 0.0 : list[index - 1].until;
    // The small allowance keeps a rounding shortfall from leaving a finished step running. At 0.30
    // the first step is done, the second runs and the third waits for 0.62.
    if (progress >= list[index].until - 0.001)
        return StepState::done;
    if (from <= progress)
        return StepState::running;
    return StepState::waiting;
}

int SplashController::percent(double progress)
{
    // Written as a negation so that NaN gives 0 too.
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 100;
    // Rounded down, so 0.999 shows as 99. The tiny addend makes up for binary fractions: 0.29
    // times 100 comes out just below 29.
    return int(std::floor(progress * 100.0 + 1e-9));
}

double SplashController::fillWidth(double barWidth, double progress)
{
    double width = barWidth * 0.02;
    if (progress >= 1)
        width = barWidth;
    else if (progress >= 0.02)
        width = barWidth * progress;
    // The fill never vanishes: on a bar 300 wide, progress 0.01 gives 2 percent, or 6, which is
    // raised to 8.
    return std::max(width, 8.0);
}

double SplashController::nextFill(double shown, double target)
{
    const double gap = target - shown;
    // Jumping the last hundredth ends the approach and keeps the step below from passing the
    // target: 0.2 towards 0.6 goes to 0.305, and a gap just over 0.01 moves about 0.0075.
    if (std::abs(gap) <= 0.01)
        return target;
    return shown + gap * 0.25 + (gap > 0 ? 0.005 : -0.005);
}

double SplashController::progress() const
{
    return SyncEngine::shared().progress();
}

int SplashController::progressPercent() const
{
    return SyncEngine::shared().progressPercent();
}

QString SplashController::fitDetail(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString separator = QStringLiteral(" · ");
    const qsizetype cut = text.lastIndexOf(separator);
    if (cut > 0) {
        // The tail keeps its separator and is measured first; the cause gets the width that is
        // left.
        const QString tail = text.mid(cut);
        const int room = width - metrics.horizontalAdvance(tail);
        // The cause keeps a few letters at least, or the line is cut whole.
        if (room >= metrics.horizontalAdvance(QStringLiteral("Mmmm…")))
            return metrics.elidedText(text.left(cut), Qt::ElideRight, room) + tail;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QStringList SplashController::detailLines(const QString& text, const QFontMetrics& metrics, int width, int maxLines)
{
    if (maxLines < 2)
        return {fitDetail(text, metrics, width)};
    QStringList lines;
    QString line;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString longer = line.isEmpty() ? words.at(i) : line + QLatin1Char(' ') + words.at(i);
        // A word wider than the line still starts one, so the loop moves on; fitDetail() then cuts
        // it.
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
            line = longer;
            continue;
        }
        lines << fitDetail(line, metrics, width);
        if (lines.size() == maxLines - 1) {
            // More than fits: the last line holds the rest, its cause cut
            // before what follows the last " · ".
            lines << fitDetail(words.mid(i).join(QLatin1Char(' ')), metrics, width);
            return lines;
        }
        line = words.at(i);
    }
    if (!line.isEmpty())
        lines << fitDetail(line, metrics, width);
    return lines;
}

QString SplashController::detailText() const
{
    const SyncEngine& sync = SyncEngine::shared();
    // Progress that stopped is never shown as if it still moved.
    if (const QString retry = sync.retryLine(); !retry.isEmpty())
        return retry;
    if (sync.phase() == SyncEngine::Phase::failed && !sync.phaseText().isEmpty())
        return sync.phaseText();
    // A failed phase without a text of its own ends up here as well.
    const QString detail = sync.progressDetail();
    return detail.isEmpty() ? m_status : detail;
}

SplashController::StepState SplashController::stepState(int index) const
{
    return stepState(index, progress());
}
