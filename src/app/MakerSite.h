#pragma once

#include <QString>
#include <QUrl>

// The business system's web site as this deployment names it: shown in the
// menus, the About and Help windows and the splash footer.
namespace MakerSite {

inline QString domain() { return QStringLiteral("orbelpos.com"); }
inline QUrl address() { return QUrl(QStringLiteral("https://orbelpos.com")); }

} // namespace MakerSite
