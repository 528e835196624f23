#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class CustomerDisplaySession;
class CustomerDisplaySettings;
class QTimer;

// What the customer display shows, without widgets: the pane chosen from
// the session, the advertisement rotation and the number formats. Main thread.
class CustomerDisplayController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int adIndex READ adIndex NOTIFY adIndexChanged)

public:
    enum class Pane { thanks, idle, sale };

    // Both are observed, never written; both must outlive the controller.
    CustomerDisplayController(CustomerDisplaySession& session, CustomerDisplaySettings& settings,
                              QObject* parent = nullptr);
    ~CustomerDisplayController() override;

    CustomerDisplaySession& session() const { return m_session; }
    CustomerDisplaySettings& settings() const { return m_settings; }

    Pane pane() const;
    // The position of the advertisement shown in livePaths(); never negative,
    // possibly past the end after advertisements were removed.
    int adIndex() const { return m_adIndex; }
    // The stored advertisement paths whose files exist now, in their order.
    QStringList livePaths() const;
    // The advertisement to show (the last live one for an index past the
    // end); empty when none is live.
    QString shownAd() const;
    // A lone live video loops; with others it moves the rotation on when it ends.
    bool loopsAlone() const { return livePaths().size() == 1; }

    // The rotation period for a stored interval: at least 3 s, also for a
    // value that is no number.
    static int periodMs(double interval);
    // The one rotation timer; tests stop it and call tick() themselves.
    QTimer& rotationTimer() const { return *m_rotation; }

    // One rotation step: pictures move on; a video waits for its end.
    void tick();
    // The next live advertisement, the first after the last.
    void advanceAd();
    // A non-looping video reached its end.
    void videoEnded(const QString& path);
    // A video that cannot be played counts as ended when others can follow.
    void videoFailed(const QString& path);

    // "$1234.50": two decimals, a point and no grouping.
    static QString money(double amount);
    // "2 ×": the quantity rounded to a whole number.
    static QString quantity(double qty);

Q_SIGNALS:
    // The session or the settings changed: the content is built again.
    void changed();
    void adIndexChanged();

private:
    void setAdIndex(int index);
    void followInterval();

    CustomerDisplaySession& m_session;
    CustomerDisplaySettings& m_settings;
    QTimer* m_rotation = nullptr;
    int m_adIndex = 0;
};
