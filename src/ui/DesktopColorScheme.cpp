/*
 * Reads the desktop's colour preference over D-Bus once, when shared() is first called, and then
 * follows the portal's change signal. Both answers go through isDarkValue and end in one flag, so
 * "no preference" and "prefer light" count the same. changed() reports later flips of that flag,
 * not the first reading.
 */
#include "DesktopColorScheme.h"

#include "UiLogging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

const char* const kService = "org.freedesktop.portal.Desktop";
const char* const kPath = "/org/freedesktop/portal/desktop";
const char* const kInterface = "org.freedesktop.portal.Settings";

// The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
bool isDarkValue(const QVariant& v)
{
    QVariant inner = v;
    // Read() wraps the value in one variant more than SettingChanged does.
    while (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    // A value that is not a number converts to 0 and so counts as not dark.
    return inner.toUInt() == 1;
}

} // namespace

DesktopColorScheme& DesktopColorScheme::shared()
{
    // Created on first use and never deleted, so references to it stay valid until the process
    // ends.
    static DesktopColorScheme* instance = new DesktopColorScheme();
    return *instance;
}

DesktopColorScheme::DesktopColorScheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A short wait: a desktop without a portal must not hold up the start.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 700);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_dark = isDarkValue(reply.arguments().constFirst());
    else
        qCDebug(lcUi) << "desktop portal gave no colour scheme:" << reply.errorMessage();
    // The subscription is made even when the read failed, so a later signal can still set the
    // scheme.
    bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void DesktopColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The signal serves other settings too, so both group and key are checked.
    if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
        return;
    const bool dark = isDarkValue(value.variant());
    // A change from 0 to 2 leaves the flag false and announces nothing.
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT changed();
}
