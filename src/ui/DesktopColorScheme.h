#pragma once

#include <QObject>

class QDBusVariant;

// The desktop's preferred colour scheme as the XDG desktop portal reports it
// (org.freedesktop.appearance color-scheme). Without a session bus or a
// portal that answers, the desktop prefers nothing and views draw light.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    static DesktopColorScheme& shared();

    bool prefersDark() const { return m_dark; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    DesktopColorScheme();
    bool m_dark = false;
};
