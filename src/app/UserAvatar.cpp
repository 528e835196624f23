#include "UserAvatar.h"

#include "UserAvatarStore.h"
#include "ui/OrbelSurface.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

UserAvatar::UserAvatar(std::optional<UserProfile> profile, std::optional<QString> token, QWidget* parent)
    : QWidget(parent)
    , m_profile(std::move(profile))
    , m_token(std::move(token))
{
    setObjectName(QStringLiteral("userAvatar"));
    setFixedSize(30, 30);
    connect(&UserAvatarStore::shared(), &UserAvatarStore::imageChanged, this, qOverload<>(&QWidget::update));
}

UserAvatar::~UserAvatar() = default;

void UserAvatar::setProfile(std::optional<UserProfile> profile, std::optional<QString> token)
{
    const bool addressChanged = (profile ? profile->profileImageURL : std::nullopt)
                                != (m_profile ? m_profile->profileImageURL : std::nullopt);
    m_profile = std::move(profile);
    m_token = std::move(token);
    update();
    if (addressChanged && isVisible())
        requestPhoto();
}

QString UserAvatar::initials(const std::optional<UserProfile>& profile)
{
    if (!profile)
        return QStringLiteral("U");
    const QString name = profile->displayName();
    if (name.isEmpty())
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return QLocale::c().toUpper(name.left(end > 0 ? end : 1));
}

void UserAvatar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    requestPhoto();
}

void UserAvatar::requestPhoto()
{
    UserAvatarStore::shared().load(m_profile, m_token);
}

void UserAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF disc(1, 1, width() - 2, height() - 2);
    QPainterPath circle;
    circle.addEllipse(disc);
    painter.fillPath(circle, OrbelSurface::accentSoft());
    painter.save();
    painter.setClipPath(circle);
    const QImage photo = UserAvatarStore::shared().image();
    if (!photo.isNull()) {
        painter.drawImage(disc, photo);
    } else {
        QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
        gradient.setColorAt(0, OrbelSurface::accent());
        gradient.setColorAt(1, QColor(0, 122, 255));
        painter.fillPath(circle, gradient);
        QFont font = this->font();
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(disc, Qt::AlignCenter, initials(m_profile));
    }
    painter.restore();
    painter.setPen(QPen(QColor(255, 255, 255, 209), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(disc.adjusted(0.75, 0.75, -0.75, -0.75));
}
