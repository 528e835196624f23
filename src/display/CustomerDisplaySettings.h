#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

// This machine's choices for the customer display: on or off, the idle
// greeting, how long a picture stays, and the advertisement files. Stored
// whole under one settings key on every change once loaded; nothing is
// written while loading. Main thread.
class CustomerDisplaySettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QString welcome READ welcome WRITE setWelcome NOTIFY welcomeChanged)
    Q_PROPERTY(double interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(QStringList adPaths READ adPaths WRITE setAdPaths NOTIFY adPathsChanged)
    Q_PROPERTY(bool copying READ copying NOTIFY copyingChanged)

public:
    static constexpr const char* settingsKey = "orbelpos_customer_display";

    // Loads the stored choices. Tests make their own; the program uses shared().
    explicit CustomerDisplaySettings(QObject* parent = nullptr);
    ~CustomerDisplaySettings() override;

    // The program's one instance, made on first use and kept.
    static CustomerDisplaySettings& shared();
    // Shows or hides the display window after a stored change of the shared
    // instance's switch (queued, reading the switch when it runs). The
    // window's host sets it; these settings know no window.
    static void setFollower(void (*follow)());

    bool enabled() const { return m_enabled; }
    QString welcome() const { return m_welcome; }
    // The shop the display greets in: the business's name from the signed-in
    // account (not stored; empty before sign-in).
    QString shopName() const { return m_shopName; }
    void setShopName(const QString& name);
    // What the idle screen says: the untouched default greets in the
    // interface's language with the shop's name; a greeting the user wrote
    // stays as written.
    QString greeting() const;
    double interval() const { return m_interval; }
    QStringList adPaths() const { return m_adPaths; }
    // False only while the stored values are being read.
    bool ready() const { return m_ready; }
    // Files of an addAds() call are being copied.
    bool copying() const { return m_copying > 0; }

    void setEnabled(bool value);
    void setWelcome(const QString& value);
    void setInterval(double value);
    void setAdPaths(const QStringList& value);

    // Writes the whole stored form; nothing before loading has ended.
    void persist();

    // The folder the advertisement copies live in, made when missing.
    static QString adsFolder();
    // "mp4", "mov" and "m4v" in any case are videos; everything else a picture.
    static bool isVideo(const QString& path);

    // Copies the files into the advertisement folder off the main thread,
    // each under a new "<UUID>-<name>", and appends the copies in the given
    // order. A file that cannot be copied is left out. Returns the new paths.
    QCoro::Task<QStringList> addAds(QList<QUrl> files);
    // Drops every entry equal to `path`; deletes the file only when it lies
    // in the advertisement folder, so a stray path never deletes anything else.
    void removeAd(const QString& path);

    // A preview within 480x270: a picture decoded off the main thread (HEIC
    // included), a video's first frame. Null when there is none.
    static QCoro::Task<QImage> thumbnail(QString path);

Q_SIGNALS:
    void enabledChanged();
    void welcomeChanged();
    void intervalChanged();
    void adPathsChanged();
    void copyingChanged();

private:
    void load();

    bool m_enabled = false;
    QString m_welcome = QStringLiteral("Bienvenido");
    QString m_shopName;
    double m_interval = 8;
    QStringList m_adPaths;
    bool m_ready = false;
    int m_copying = 0;
};
