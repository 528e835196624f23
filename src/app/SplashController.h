#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QFontMetrics;

class QTimer;

// The logic of the splash: the fixed download steps and how far each has
// come on the sync engine's progress scale, the percentage, the detail line
// and the width of the meter's fill. Follows SyncEngine::shared() live.
class SplashController : public QObject
{
    Q_OBJECT
public:
    struct Step
    {
        QString key;
        double until = 0;
        // Where the step starts when not where the one before it ends: the
        // pending work is sent only after the year's sales and expenses
        // came down, so it does not run while they do.
        double from = -1;
    };
    enum class StepState { waiting, running, done };

    SplashController(const QString& status, bool meter, QObject* parent = nullptr);

    QString status() const { return m_status; }
    void setStatus(const QString& status);
    bool meter() const { return m_meter; }

    double progress() const;
    int progressPercent() const;
    // While a failed request or run waits for its next try, the failure and
    // when that try starts; after a failed run, the failure; else the
    // engine's detail text, or the status while that is empty.
    QString detailText() const;
    StepState stepState(int index) const;

    static const QList<Step>& steps();
    static StepState stepState(int index, double progress);
    static int percent(double progress);
    static double fillWidth(double barWidth, double progress);
    // The detail line as it fits `width` in `metrics`: a line that does not
    // fit loses the end of its cause, never the part after the last " · "
    // (the countdown to the next try, the page counter).
    static QString fitDetail(const QString& text, const QFontMetrics& metrics, int width);
    // The detail as shown under the bar when it does not fit beside the
    // percentage (a store failure, its cause and what happens next): wrapped
    // at spaces into at most `maxLines` lines of `width`. Only a text longer
    // than that loses the end of its cause, the last line fitted as above.
    static QStringList detailLines(const QString& text, const QFontMetrics& metrics, int width, int maxLines = 3);
    // The bar's next shown value on its way from `shown` to `target`, one
    // frame later: a quarter of the way, at least a hundredth, never past it.
    static double nextFill(double shown, double target);

Q_SIGNALS:
    // The engine published new progress.
    void changed();

private:
    void followRetry();

    QTimer* m_countdown = nullptr;
    QString m_status;
    bool m_meter = false;
};
