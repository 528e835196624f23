#include "Icons.h"

#include <QApplication>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace {

struct Entry {
    const char* breeze;
    QStyle::StandardPixmap fallback;
};

// The one table of symbol names to Breeze icons.
const QHash<QString, Entry>& table()
{
    static const QHash<QString, Entry> t = {
        {QStringLiteral("calendar"), {"view-calendar", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("chevron.up.chevron.down"), {"handle-sort", QStyle::SP_ArrowDown}},
        {QStringLiteral("chevron.down"), {"arrow-down", QStyle::SP_ArrowDown}},
        {QStringLiteral("chevron.up"), {"arrow-up", QStyle::SP_ArrowUp}},
        {QStringLiteral("chevron.left"), {"arrow-left", QStyle::SP_ArrowLeft}},
        {QStringLiteral("chevron.right"), {"arrow-right", QStyle::SP_ArrowRight}},
        {QStringLiteral("magnifyingglass"), {"edit-find", QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("xmark"), {"window-close", QStyle::SP_DialogCloseButton}},
        {QStringLiteral("xmark.circle.fill"), {"window-close", QStyle::SP_LineEditClearButton}},
        {QStringLiteral("checkmark"), {"object-select-symbolic", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("checkmark.circle"), {"dialog-ok-apply", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("checkmark.circle.fill"), {"dialog-ok-apply", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("creditcard"), {"skrooge_credit_card", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("banknote"), {"view-financial-account-cash", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("mappin.and.ellipse"), {"mark-location", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("building.2"), {"view-bank", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("shippingbox"), {"package", QStyle::SP_DirIcon}},
        {QStringLiteral("shippingbox.fill"), {"package", QStyle::SP_DirIcon}},
        {QStringLiteral("cube.box"), {"package", QStyle::SP_FileIcon}},
        {QStringLiteral("internaldrive"), {"drive-harddisk", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("line.3.horizontal.decrease.circle.fill"), {"view-filter", QStyle::SP_FileDialogListView}},
        {QStringLiteral("line.3.horizontal.decrease.circle"), {"view-filter", QStyle::SP_FileDialogListView}},
        {QStringLiteral("photo"), {"photo", QStyle::SP_FileIcon}},
        {QStringLiteral("doc.richtext.fill"), {"application-pdf", QStyle::SP_FileIcon}},
        {QStringLiteral("doc.text"), {"document-preview", QStyle::SP_FileIcon}},
        {QStringLiteral("plus"), {"list-add", QStyle::SP_ArrowUp}},
        {QStringLiteral("minus"), {"list-remove", QStyle::SP_ArrowDown}},
        {QStringLiteral("lock.shield"), {"security-high", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("printer"), {"document-print", QStyle::SP_FileIcon}},
        {QStringLiteral("printer.fill"), {"document-print", QStyle::SP_FileIcon}},
        {QStringLiteral("cart"), {"amarok_cart_view", QStyle::SP_DirIcon}},
        {QStringLiteral("cart.fill"), {"amarok_cart_view", QStyle::SP_DirIcon}},
        {QStringLiteral("person"), {"user", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("person.fill"), {"user", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("person.2"), {"system-users", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("person.crop.circle"), {"user-identity", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("arrow.clockwise"), {"view-refresh", QStyle::SP_BrowserReload}},
        {QStringLiteral("arrow.triangle.2.circlepath"), {"view-refresh", QStyle::SP_BrowserReload}},
        {QStringLiteral("pencil"), {"document-edit", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("trash"), {"edit-delete", QStyle::SP_TrashIcon}},
        {QStringLiteral("trash.fill"), {"edit-delete", QStyle::SP_TrashIcon}},
        {QStringLiteral("signature"), {"document-sign", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("checkmark.seal.fill"), {"security-high", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("doc.on.doc.fill"), {"edit-copy", QStyle::SP_FileIcon}},
        {QStringLiteral("photo.on.rectangle.angled"), {"view-preview", QStyle::SP_FileIcon}},
        {QStringLiteral("folder.badge.plus"), {"folder-new", QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("antenna.radiowaves.left.and.right"), {"network-wireless", QStyle::SP_DriveNetIcon}},
        {QStringLiteral("paperplane"), {"document-send", QStyle::SP_ArrowForward}},
        {QStringLiteral("envelope"), {"mail-send", QStyle::SP_ArrowForward}},
        {QStringLiteral("barcode"), {"view-barcode", QStyle::SP_FileIcon}},
        {QStringLiteral("qrcode"), {"view-barcode-qr", QStyle::SP_FileIcon}},
        {QStringLiteral("wrench.and.screwdriver"), {"tools", QStyle::SP_FileIcon}},
        {QStringLiteral("tag"), {"tag", QStyle::SP_FileIcon}},
        {QStringLiteral("chart.bar"), {"office-chart-bar", QStyle::SP_FileIcon}},
        {QStringLiteral("clock"), {"clock", QStyle::SP_BrowserReload}},
        {QStringLiteral("gearshape"), {"configure", QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("info.circle"), {"help-about", QStyle::SP_MessageBoxInformation}},
        {QStringLiteral("exclamationmark.triangle"), {"messagebox_warning", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"messagebox_warning", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("percent"), {"format-number-percent", QStyle::SP_FileIcon}},
        {QStringLiteral("iphone"), {"smartphone", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("square.and.arrow.down"), {"document-save", QStyle::SP_DialogSaveButton}},
        {QStringLiteral("square.and.arrow.up"), {"document-share", QStyle::SP_DialogSaveButton}},
        {QStringLiteral("doc.on.doc"), {"edit-copy", QStyle::SP_FileIcon}},
        {QStringLiteral("eye"), {"view-visible", QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("globe"), {"globe", QStyle::SP_DirHomeIcon}},
    };
    return t;
}

} // namespace

namespace Icons {

QString themeName(const QString& symbol)
{
    auto it = table().constFind(symbol);
    return it == table().constEnd() ? QString() : QString::fromLatin1(it->breeze);
}

QIcon icon(const QString& symbol)
{
    auto it = table().constFind(symbol);
    const QStyle::StandardPixmap fallback = it == table().constEnd() ? QStyle::SP_FileIcon : it->fallback;
    const QString name = it == table().constEnd() ? QString() : QString::fromLatin1(it->breeze);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QApplication::style()->standardIcon(fallback);
}

QPixmap tinted(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    const QSize px(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
    QPixmap source = icon(symbol).pixmap(px);
    QPixmap out(px);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        p.drawPixmap(QRect(QPoint(0, 0), px), source);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), color);
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

} // namespace Icons
