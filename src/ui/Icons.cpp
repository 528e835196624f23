/*
 * Turns symbol names into icons and pixmaps drawn in a single colour. A name is looked up in a
 * fixed table to get an SVG resource path; the SVG is rendered, reduced to its alpha and filled
 * with the wanted colour, and the result is kept in QPixmapCache. icon() gives a QIcon whose
 * engine picks the colour from the palette at paint time, while tinted() takes the colour from the
 * caller. Names without a table row get the style's file icon and are recorded once in a list
 * guarded by a mutex.
 */
#include "Icons.h"

#include "UiLogging.h"

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QMutex>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>

#include <algorithm>

namespace {

// One row of the table: the name callers use, and the base name of the SVG file without folder or
// suffix. Both are plain literals, so the table can be constexpr and the QStrings are made only
// when the hash is built.
struct Entry {
    const char* symbol;
    const char* breeze;
};

// The one table of symbol names to Breeze icons. Every file named here is
// a copy of Breeze's own SVG under resources/icons/, chosen single-coloured
// (or with marks that keep their shape when tinted) so tinting never turns
// it into a blob. Sections and lists that share a meaning may share a glyph;
// Compras (shippingbox) and Productos (cube.box) must not.
constexpr Entry kTable[] = {
        {"antenna.radiowaves.left.and.right", "network-wireless"},
        {"arrow.clockwise", "view-refresh"},
        {"arrow.clockwise.circle.fill", "view-refresh"},
        {"arrow.down.app.fill", "update-none"},
        {"arrow.down.circle.fill", "download"},
        {"arrow.down.right", "arrow-down"},
        {"arrow.down.right.circle.fill", "arrow-down"},
        {"arrow.left.arrow.right", "document-swap"},
        {"arrow.right", "go-next"},
        {"arrow.triangle.2.circlepath", "view-refresh"},
        {"arrow.turn.down.right", "format-indent-more"},
        {"arrow.up.circle.fill", "mail-folder-outbox"},
        {"arrow.up.right", "arrow-up"},
        {"arrow.up.right.circle.fill", "arrow-up"},
        {"arrow.uturn.backward", "edit-undo"},
        {"arrow.uturn.backward.circle.fill", "edit-undo"},
        {"arrow.uturn.left", "edit-undo"},
        {"arrow.uturn.left.circle.fill", "edit-undo"},
        {"arrow.uturn.right", "edit-redo"},
        {"bag.fill", "amarok_cart_view"},
        {"banknote", "view-financial-account-cash"},
        {"banknote.fill", "view-financial-account-cash"},
        {"barcode", "view-barcode"},
        {"barcode.viewfinder", "view-barcode"},
        {"battery.100", "battery-100"},
        {"battery.100.bolt", "battery-000-charging"},
        {"bell", "notifications"},
        {"bell.badge.fill", "notifications"},
        {"bold", "format-text-bold"},
        {"bolt.fill", "flash"},
        {"building.2", "go-home"},
        {"building.2.fill", "go-home"},
        {"building.columns", "view-bank"},
        {"building.columns.fill", "view-bank"},
        {"button.programmable", "input-touchpad"},
        {"cable.zuradudir", "drive-removable-media-usb"},
        {"calendar", "view-calendar"},
        {"calendar.badge.clock", "view-calendar"},
        {"camera", "camera-photo"},
        {"camera.fill", "camera-photo"},
        {"car", "mark-location"},
        {"cart", "amarok_cart_view"},
        {"cart.fill", "amarok_cart_view"},
        {"chart.bar", "office-chart-bar"},
        {"chart.bar.doc.horizontal", "office-report"},
        {"chart.bar.doc.horizontal.fill", "office-report"},
        {"chart.bar.xaxis", "office-chart-bar"},
        {"chart.line.uptrend.xyaxis", "office-chart-line"},
        {"chart.pie.fill", "office-chart-pie"},
        {"checklist", "view-task"},
        {"checklist.unchecked", "checkbox"},
        {"checkmark", "checkmark"},
        {"checkmark.circle", "dialog-ok-apply"},
        {"checkmark.circle.fill", "dialog-ok-apply"},
        {"checkmark.icloud.fill", "network-connect"},
        {"checkmark.seal", "security-high"},
        {"checkmark.seal.fill", "security-high"},
        {"checkmark.shield", "security-high"},
        {"checkmark.shield.fill", "security-high"},
        {"chevron.down", "arrow-down"},
        {"chevron.left", "arrow-left"},
        {"chevron.right", "arrow-right"},
        {"chevron.up", "arrow-up"},
        {"chevron.up.chevron.down", "handle-sort"},
        {"circle", "choice-round"},
        {"circle.fill", "media-record"},
        {"circle.grid.cross", "view-app-grid-symbolic"},
        {"circle.lefthalf.filled", "contrast"},
        {"clock", "clock"},
        {"clock.arrow.circlepath", "view-history"},
        {"clock.badge.exclamationmark", "clock"},
        {"clock.badge.questionmark", "clock"},
        {"clock.fill", "clock"},
        {"cpu", "audio-card"},
        {"creditcard", "skrooge_credit_card"},
        {"creditcard.fill", "skrooge_credit_card"},
        {"cross.case", "cross-shape"},
        {"cube.box", "draw-cuboid"},
        {"cube.box.fill", "draw-cuboid"},
        {"cube.transparent", "draw-cuboid"},
        {"desktopcomputer", "computer"},
        {"doc.badge.plus", "document-new"},
        {"doc.on.doc.fill", "edit-copy"},
        {"doc.richtext", "x-office-document"},
        {"doc.richtext.fill", "x-office-document"},
        {"doc.text", "document-multiple"},
        {"doc.text.fill", "document-multiple"},
        {"doc.text.magnifyingglass", "document-preview"},
        {"dollarsign", "format-currency"},
        {"dollarsign.circle", "format-currency"},
        {"ear", "audio-headphones"},
        {"ellipsis.circle", "view-more-horizontal-symbolic"},
        {"envelope", "mail-message"},
        {"envelope.fill", "mail-message"},
        {"exclamationmark", "dialog-warning"},
        {"exclamationmark.icloud.fill", "dialog-warning"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"eye", "view-visible"},
        {"eye.slash", "view-hidden"},
        {"faceid", "fingerprint"},
        {"film", "videoclip-amarok"},
        {"flag", "flag"},
        {"flag.fill", "flag"},
        {"folder", "folder"},
        {"folder.badge.plus", "folder-new"},
        {"folder.fill", "folder"},
        {"gear", "configure"},
        {"globe", "globe"},
        {"hand.tap", "input-touchscreen"},
        {"hand.wave.fill", "hand"},
        {"house", "go-home"},
        {"info.circle", "help-about"},
        {"internaldrive", "drive-harddisk"},
        {"internaldrive.fill", "drive-harddisk"},
        {"iphone", "smartphone"},
        {"iphone.radiowaves.left.and.right", "smartphone"},
        {"italic", "format-text-italic"},
        {"keyboard.fill", "input-keyboard"},
        {"laptopcomputer", "computer-laptop"},
        {"line.3.horizontal.decrease.circle.fill", "view-filter"},
        {"link", "insert-link"},
        {"link.badge.minus", "remove-link"},
        {"list.bullet", "format-list-unordered"},
        {"lock.fill", "object-locked"},
        {"lock.shield", "security-high"},
        {"lock.shield.fill", "security-high"},
        {"magnifyingglass", "edit-find"},
        {"mappin", "mark-location"},
        {"mappin.and.ellipse", "mark-location"},
        {"memorychip", "media-flash-memory-stick"},
        {"message.fill", "dialog-messages"},
        {"mic", "audio-input-microphone"},
        {"minus", "list-remove"},
        {"minus.circle", "list-remove"},
        {"minus.circle.fill", "list-remove"},
        {"moon.fill", "brightness-low"},
        {"network", "network-connect"},
        {"note.text", "view-pim-notes"},
        {"number", "format-list-ordered"},
        {"paintpalette.fill", "palette-symbolic"},
        {"paperclip", "mail-attachment"},
        {"paperplane.fill", "mail-send"},
        {"pause.fill", "media-playback-pause"},
        {"pencil", "document-edit"},
        {"pencil.and.list.clipboard", "document-edit"},
        {"pencil.circle.fill", "document-edit"},
        {"pencil.tip", "draw-freehand"},
        {"percent", "format-number-percent"},
        {"person", "user"},
        {"person.2", "system-users"},
        {"person.2.fill", "system-users"},
        {"person.3", "resource-group"},
        {"person.3.fill", "resource-group"},
        {"person.badge.key", "user-properties"},
        {"person.badge.percent", "user-properties"},
        {"person.badge.plus", "list-add-user"},
        {"person.crop.circle", "user-identity"},
        {"person.crop.circle.badge.questionmark", "user-identity"},
        {"person.crop.circle.fill", "user-identity"},
        {"person.fill", "user"},
        {"phone", "call-start"},
        {"photo", "photo"},
        {"photo.badge.plus", "insert-image"},
        {"photo.on.rectangle.angled", "photo"},
        {"plus", "list-add"},
        {"plus.circle", "list-add"},
        {"plus.circle.fill", "list-add"},
        {"plus.rectangle.on.folder.fill", "folder-new"},
        {"printer", "document-print"},
        {"printer.fill", "document-print"},
        {"qrcode", "view-barcode-qr"},
        {"qrcode.viewfinder", "view-barcode-qr"},
        {"receipt.fill", "view-calendar-list"},
        {"rectangle.portrait.and.arrow.right", "system-log-out"},
        {"repeat", "media-playlist-repeat"},
        {"ruler", "measure"},
        {"scale.3d", "office-chart-ring"},
        {"seal", "view-certificate"},
        {"seal.fill", "view-certificate"},
        {"sensor", "view-statistics"},
        {"shield", "security-medium"},
        {"shippingbox", "package"},
        {"shippingbox.fill", "package"},
        {"signature", "document-sign"},
        {"slider.horizontal.3", "view-media-equalizer"},
        {"sparkles", "draw-star"},
        {"speaker.wave.2", "audio-volume-medium"},
        {"square.and.pencil", "document-edit"},
        {"square.grid.2x2", "view-list-icons"},
        {"square.grid.2x2.fill", "view-list-icons"},
        {"square.stack.3d.up", "layer-visible-on"},
        {"square.stack.3d.up.fill", "layer-visible-on"},
        {"stethoscope", "tools-report-bug"},
        {"storefront", "go-home"},
        {"sun.max.fill", "brightness-high"},
        {"table.furniture", "folder-table"},
        {"tag", "tag"},
        {"tag.fill", "tag"},
        {"text.aligncenter", "format-justify-center"},
        {"text.alignleft", "format-justify-left"},
        {"text.bubble", "edit-comment"},
        {"text.bubble.fill", "edit-comment"},
        {"thermometer.medium", "temperature-normal"},
        {"timer", "chronometer"},
        {"trash", "edit-delete"},
        {"trash.fill", "edit-delete"},
        {"tray", "mail-folder-inbox"},
        {"tray.full.fill", "mail-folder-inbox"},
        {"tv.fill", "monitor"},
        {"underline", "format-text-underline"},
        {"wallet.pass.fill", "view-bank"},
        {"wave.3.right", "network-wireless"},
        {"waveform.path.ecg", "office-chart-line-percentage"},
        {"wifi", "network-wireless"},
        {"wifi.slash", "network-disconnect"},
        {"wrench.and.screwdriver", "tools"},
        {"wrench.and.screwdriver.fill", "tools"},
        {"xmark", "edit-delete-remove"},
        {"xmark.circle.fill", "dialog-close"},
        {"xmark.octagon.fill", "dialog-cancel"},
};

// The table as a hash, built at the first call and kept from then on; C++ makes the set-up of a
// local static happen once even when threads race for it. insert() replaces an existing key, so if
// a symbol were listed twice the later row would win without notice.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> t = [] {
        QHash<QString, QString> h;
        for (const Entry& e : kTable)
            h.insert(QString::fromLatin1(e.symbol), QString::fromLatin1(e.breeze));
        return h;
    }();
    return t;
}

// Gives "tag" the path ":/orbel/icons/tag.svg". An empty name would still make a path, so callers
// check for that first.
QString pathFor(const QString& breeze)
{
    return QStringLiteral(":/orbel/icons/") + breeze + QStringLiteral(".svg");
}

// Guards the list below, which is read and written through noteFallback() and fallbacks().
QMutex g_fallbackLock;
QStringList g_fallbacks;

// Records an unknown symbol and warns about it the first time only, since a delegate may ask for
// the same icon at each repaint. The check and the append share one lock, so two threads cannot
// both add the same name.
void noteFallback(const QString& symbol)
{
    QMutexLocker lock(&g_fallbackLock);
    if (g_fallbacks.contains(symbol))
        return;
    g_fallbacks.append(symbol);
    qCWarning(lcUi).noquote() << Icons::missingSymbolWarning << QStringLiteral("\"%1\"").arg(symbol);
}

// The glyph's shape (its alpha) filled with one colour.
QPixmap paintTinted(const QIcon& source, const QSize& px, const QColor& color)
{
    QPixmap out(px);
    // A new pixmap's contents are undefined, and the tint below keeps whatever alpha it finds, so
    // it has to start out fully transparent.
    out.fill(Qt::transparent);
    QPainter p(&out);
    // QIcon may return a pixmap smaller than asked for; drawing into the full rectangle stretches
    // it to the size the caller expects.
    p.drawPixmap(QRect(QPoint(0, 0), px), source.pixmap(px));
    // The painter has to let go of the pixmap before it is read back and replaced.
    p.end();
    // The symbols' strokes are a pixel wide at their drawn size: their edges
    // made solid, so that a small or scaled-down symbol still shows its
    // colour instead of a faint blend of it.
    QImage shape = out.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < shape.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < shape.width(); ++x) {
            // Doubled and capped: alpha 60 becomes 120, 128 and above become 255, and 0 stays 0,
            // so the empty background remains empty.
            const int alpha = std::min(255, qAlpha(line[x]) * 2);
            // Black is a valid premultiplied colour at any alpha, and the colour is dropped by the
            // tint anyway; only the alpha matters from here.
            line[x] = qRgba(0, 0, 0, alpha);
        }
    }
    out = QPixmap::fromImage(shape);
    QPainter tint(&out);
    // SourceIn keeps the new colour in proportion to the alpha already there: an opaque colour
    // over alpha 120 gives alpha 120, and over 0 gives nothing. A translucent colour thins the
    // glyph further.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(out.rect(), color);
    return out;
}

// One parsed SVG per file; icons are drawn on the GUI thread only.
const QIcon& sourceIcon(const QString& path)
{
    // Entries are never removed, so the hash grows to at most one icon per path asked for. A later
    // insert may move the entries, so the returned reference is for immediate use and should not
    // be kept across another call.
    static QHash<QString, QIcon> icons;
    auto it = icons.find(path);
    if (it == icons.end())
        it = icons.insert(path, QIcon(path));
    return *it;
}

// Delegates repaint often: keep the tinted pixmaps.
QPixmap cachedTint(const QString& path, const QSize& px, const QColor& color)
{
    // The key carries everything the picture depends on: file, size in device pixels and colour
    // with its alpha as eight hex digits. Opaque red at 16x16 gives
    // "orbel-icon::/orbel/icons/tag.svg:16x16:ffff0000". Anything new that changes the drawing has
    // to join the key, or stale pictures would be served.
    const QString key = QStringLiteral("orbel-icon:%1:%2x%3:%4")
                            .arg(path)
                            .arg(px.width())
                            .arg(px.height())
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'));
    QPixmap pm;
    // QPixmapCache has a size limit and may have dropped the entry since it was stored; a miss
    // just draws it again.
    if (QPixmapCache::find(key, &pm))
        return pm;
    pm = paintTinted(sourceIcon(path), px, color);
    QPixmapCache::insert(key, pm);
    return pm;
}

// Draws a symbol in the colour the application palette gives text in the
// icon's mode, read when painted: a theme switch repaints in the new colour.
class PaletteTintEngine : public QIconEngine
{
public:
    explicit PaletteTintEngine(const QString& path)
        : m_path(path)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rectangle is in logical pixels and the pixmap is made in device pixels: a 16x16
        // rectangle on a screen of ratio 2 asks for 32x32, then marks it with ratio 2 so it fills
        // the same 16x16 sharply. Without a device the ratio is taken as 1.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * dpr, mode, state);
        pm.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect, pm);
    }

    // The size is used as it comes, with no scaling for the screen. The state is ignored, so a
    // checked button shows the same glyph as an unchecked one.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return cachedTint(m_path, size, colorFor(mode));
    }

    // The source is a vector drawing, so any size asked for can be delivered as it is.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QString key() const override { return QStringLiteral("OrbelPaletteTint"); }
    // QIcon calls this when a shared icon has to detach. The path is the only state, so the copy
    // draws the same symbol and the caller owns it.
    QIconEngine* clone() const override { return new PaletteTintEngine(m_path); }

private:
    // Selected uses the highlighted text colour, so a symbol in a selected row matches the text
    // beside it. Normal and Active share the plain text colour, so hovering changes nothing.
    static QColor colorFor(QIcon::Mode mode)
    {
        // Fetched at each call and not stored: after a theme switch the new colour makes a new
        // cache key, so the old pixmaps are not found again.
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return palette.color(QPalette::Active, QPalette::WindowText);
    }

    QString m_path;
};

} // namespace

namespace Icons {

// Gives an empty string for an unknown symbol and, unlike icon() and tinted(), does not record it
// as a fallback.
QString themeName(const QString& symbol)
{
    return table().value(symbol);
}

QString resourcePath(const QString& symbol)
{
    const QString breeze = table().value(symbol);
    // The empty result is how icon() and tinted() recognise an unknown symbol; without this test
    // they would get the path of a file with no name.
    return breeze.isEmpty() ? QString() : pathFor(breeze);
}

QStringList symbols()
{
    QStringList all = table().keys();
    // QHash returns its keys in no fixed order, so they are sorted to give the same list at each
    // run.
    std::sort(all.begin(), all.end());
    return all;
}

// The file icon for an unknown symbol comes straight from the style, so it keeps its own colours
// and does not follow the text colour as the table's symbols do.
QIcon icon(const QString& symbol)
{
    const QString path = resourcePath(symbol);
    if (path.isEmpty()) {
        noteFallback(symbol);
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }
    // The QIcon takes ownership of the engine, so nothing here deletes it.
    return QIcon(new PaletteTintEngine(path));
}

// The size is the side in logical pixels. The colour is fixed in the returned pixmap, so a caller
// that follows the theme has to ask again after a switch, which icon() does not need.
QPixmap tinted(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    // Rounded to whole device pixels: size 15 at ratio 1.5 is 22.5 and gives 23.
    const QSize px(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
    const QString path = resourcePath(symbol);
    QPixmap out;
    if (path.isEmpty()) {
        noteFallback(symbol);
        // Drawn afresh at each call and not cached, because it has no resource path to form a key
        // from and depends on the current style.
        out = paintTinted(QApplication::style()->standardIcon(QStyle::SP_FileIcon), px, color);
    } else {
        out = cachedTint(path, px, color);
    }
    // The cache key leaves the ratio out, so size 16 at ratio 2 and size 32 at ratio 1 share one
    // 32x32 entry. QPixmap is implicitly shared, so setting the ratio detaches this copy and
    // leaves the cached one as it was.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

// Unknown symbols in the order they were first asked for, each once. The list is copied under the
// lock, so the caller can read it while others add to the original.
QStringList fallbacks()
{
    QMutexLocker lock(&g_fallbackLock);
    return g_fallbacks;
}

// Loaded directly, past the table and the tinting, so it keeps the colours of its SVG.
QIcon appIcon()
{
    return QIcon(QStringLiteral(":/orbel/brand/com.orbelpos.OrbelPos.svg"));
}

} // namespace Icons
