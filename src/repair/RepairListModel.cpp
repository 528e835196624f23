/*
 * Turns the controller's visible rows into ready-made cards and draws each one as a rounded card.
 * refresh() does the reading and formatting and tells the view either that the list is new or
 * which rows differ. The delegate gets a whole card back through CardRole to measure it, paint it
 * and answer its tooltip. sizeHint() and paint() work out the heights separately from the same
 * fonts and margins, so a change of layout has to be made in both. Small coloured texts are
 * adjusted by Contrast to the opaque ground they lie on.
 */
#include "RepairListModel.h"
#include "ui/ScreenText.h"
#include "ui/L10n.h"

#include "RepairListController.h"
#include "RepairVM.h"
#include "ui/Contrast.h"
#include "ui/PlainText.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QRegularExpression>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

const QColor kPurple(175, 82, 222);
const QColor kOrange(255, 149, 0);
const QColor kGreen(52, 199, 89);
// The card's small coloured texts are drawn antialiased and read a little
// under their colour: they aim past 4.5:1.
constexpr double kSmallText = Contrast::kText + 0.4;
const QColor kRed(255, 59, 48);
const QColor kCommentBlue = QColor::fromRgbF(0, 0.48f, 0.86f);
const QColor kBlue(0, 122, 255);

QColor phaseColor(RepairSyncState::Phase phase)
{
    switch (phase) {
    case RepairSyncState::Phase::synced: return kGreen;
    case RepairSyncState::Phase::pending: return kOrange;
    case RepairSyncState::Phase::error: return kRed;
    }
    return kGreen;
}

// The padding inside a card and the space between its lines, used by both sizeHint() and paint().
constexpr int kMargin = 12;
constexpr int kLineGap = 6;

// Works on the point size, so the font must have been set in points; Qt reports -1 for one set in
// pixels. The font is a copy, and the caller's stays as it was.
QFont scaled(QFont font, double factor, QFont::Weight weight)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

} // namespace

RepairListModel::RepairListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QString RepairListModel::badgeText(RepairSyncState::Phase phase)
{
    switch (phase) {
    case RepairSyncState::Phase::synced: return L10n::t(QStringLiteral("rep.card.synced"));
    case RepairSyncState::Phase::pending: return L10n::t(QStringLiteral("rep.card.pending"));
    case RepairSyncState::Phase::error: return L10n::t(QStringLiteral("rep.card.error"));
    }
    return {};
}

QString RepairListModel::badgeSymbol(RepairSyncState::Phase phase)
{
    switch (phase) {
    case RepairSyncState::Phase::synced: return QStringLiteral("checkmark.icloud.fill");
    case RepairSyncState::Phase::pending: return QStringLiteral("clock.arrow.circlepath");
    case RepairSyncState::Phase::error: return QStringLiteral("exclamationmark.icloud.fill");
    }
    return {};
}

// Builds the full set of new cards first and then compares it with the shown one. The same ids in
// the same order lead to signals for the changed rows only, which lets the view keep its scroll
// position; anything else resets the model.
void RepairListModel::refresh(const RepairListController& controller)
{
    const std::optional<RepairJob>& selected = controller.vm().selected();
    QList<Card> cards;
    for (const RepairJob& job : controller.visibleRows()) {
        Card card;
        card.id = job.id;
        card.number = job.number;
        card.customer = ScreenText::cut(job.customer);
        card.status = job.status;
        card.hasInvoice = controller.hasInvoice(job);
        card.event = ScreenText::cut(RepairListRules::latestEvent(job));
        // Tests the cut text, the same one the strip shows.
        card.eventIsComment = RepairListRules::isCommentEvent(card.event);
        card.serial = job.serial;
        const RepairSyncState state = controller.syncState(job);
        card.phase = state.phase;
        // A reason, when the state has one, takes the place of the plain badge word in the
        // tooltip.
        card.syncTip = state.reason ? *state.reason : badgeText(state.phase);
        card.date = RepairListRules::prettyDate(RepairListRules::rowDate(job));
        // Matched by id, so a selected record whose contents differ from the row still marks its
        // card; with no selection no card is marked.
        card.selected = selected && selected->id == job.id;
        cards.append(card);
    }
    // The sizes are compared first, which keeps at(i) within both lists. Ids 7, 5, 3 turning into
    // 7, 3, 5 stop the loop at the second card and lead to a reset.
    bool sameIds = cards.size() == m_cards.size();
    for (qsizetype i = 0; sameIds && i < cards.size(); ++i)
        sameIds = cards.at(i).id == m_cards.at(i).id;
    if (!sameIds) {
        // The cards have to change between these two calls, since a view may read the model as
        // soon as the reset ends.
        beginResetModel();
        m_cards = cards;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < cards.size(); ++i) {
        // Card's own comparison decides: a field left out of it could change without the row being
        // redrawn.
        if (cards.at(i) == m_cards.at(i))
            continue;
        // Stored before the signal, because views answer it by calling data().
        m_cards[i] = cards.at(i);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

int RepairListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a row has no children, so a valid parent counts 0.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant RepairListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    const Card& card = m_cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return card.number + QStringLiteral(" · ") + card.customer;
    case Qt::AccessibleTextRole: return card.number + u' ' + card.customer + u' ' + card.status;
    case IdRole: return card.id;
    // The whole card goes out in one piece, so the delegate needs a single read and not a role for
    // each field.
    case CardRole: return QVariant::fromValue(card);
    default: return {};
    }
}

// ---- delegate ----------------------------------------------------------------

QSize RepairCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const RepairListModel::Card card = index.data(RepairListModel::CardRole).value<RepairListModel::Card>();
    const QFontMetrics headline(scaled(option.font, 1.15, QFont::DemiBold));
    const QFontMetrics body(scaled(option.font, 1.0, QFont::DemiBold));
    const QFontMetrics caption(scaled(option.font, 0.85, QFont::Normal));
    // With a headline 20 high, body 17 and caption 15, the header takes max(20, 23) = 23 and the
    // card 24 + 23 + 6 + 17 + 6 + 15 = 91. An event strip adds 6 + 15 + 10 = 31, making 122, and
    // the gap below brings the row to 130.
    int height = kMargin * 2 + std::max(headline.height(), caption.height() + 8) + kLineGap + body.height() + kLineGap
        + caption.height();
    if (!card.event.isEmpty())
        height += kLineGap + caption.height() + 10;
    // 8 points between cards. No width of its own: the list stretches each
    // card to its column; the width of the moment would outlast a scroll
    // bar's arrival and push the cards past the column's edge.
    return {160, height + 8};
}

// Gives the width to reserve for the text and the text to draw in it, so that the strip can close
// tightly around a short event.
std::pair<int, QString> RepairCardDelegate::fittedEvent(const QFont& font, const QString& written, int available)
{
    // One line: the strip is one line high, and a break would draw the
    // text below it, cut.
    static const QRegularExpression breaks(QStringLiteral("\\s*[\\r\\n\\x{2028}\\x{2029}\\x{0085}\\v\\f]+\\s*"));
    const QString event = QString(written).replace(breaks, QStringLiteral(" "));
    // The whole width, rounded up: eliding to the rounded integer advance
    // cut texts that fit by a fraction of a pixel ("Estado: Recibi…").
    const int whole = int(std::ceil(QFontMetricsF(font).horizontalAdvance(event)));
    // A text 80.3 wide counts as 81: with 100 available it is drawn whole in 81, with 60 it is
    // shortened to 60.
    if (whole <= available)
        return {whole, event};
    // On a very narrow card the icon, badge and padding can use up more than there is, so the room
    // may arrive negative.
    const int width = std::max(0, available);
    return {width, QFontMetrics(font).elidedText(event, Qt::ElideRight, width)};
}

void RepairCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const RepairListModel::Card card = index.data(RepairListModel::CardRole).value<RepairListModel::Card>();
    const bool dark = OrbelSurface::isDark(option.palette);
    // Paired with the restore() at the end. There is no return in between, and one added there
    // would leak this card's pen, font and brush into the next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the 1-wide border on pixel centres, and the other 8 at the bottom are
    // the gap that sizeHint() added. A row from 0 to 130 gives a card from 0.5 to 121.5.
    const QRectF cardRect = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -8.5);
    QPainterPath path;
    path.addRoundedRect(cardRect, 11, 11);
    const QColor fill = card.selected ? OrbelSurface::accentSoft() : OrbelSurface::sectionCardFill(dark);
    const QColor border = card.selected ? OrbelSurface::accent() : OrbelSurface::sectionCardBorder(dark);
    if (card.selected && !dark)
        painter->fillPath(path, dark ? QColor::fromRgbF(0.065f, 0.085f, 0.125f) : Qt::white);
    painter->fillPath(path, fill);
    painter->setPen(QPen(border, 1));
    painter->drawPath(path);
    // What the card's texts are drawn on, opaque.
    const QColor ground = Contrast::over(fill, dark ? QColor::fromRgbF(0.065f, 0.085f, 0.125f) : QColor(Qt::white));

    const QColor ink = OrbelSurface::ink(dark);
    const QColor secondary = OrbelSurface::secondaryText(dark);
    const QFont headlineFont = scaled(option.font, 1.15, QFont::DemiBold);
    const QFont bodyFont = scaled(option.font, 1.0, QFont::DemiBold);
    const QFont captionBold = scaled(option.font, 0.85, QFont::Bold);
    const QFont caption = scaled(option.font, 0.85, QFont::Normal);
    // The positions are mirrored by hand below: in each pair of choices the first is for right to
    // left.
    const bool rtl = option.direction == Qt::RightToLeft;
    QRect inner = cardRect.toRect().adjusted(kMargin, kMargin, -kMargin, -kMargin);

    // Header: number, then (at the far end) the invoice mark and status chip.
    const QFontMetrics hm(headlineFont);
    const QFontMetrics cbm(captionBold);
    // The same maximum as in sizeHint(): the chip, with its 8 of padding, can be taller than the
    // number.
    const int headerHeight = std::max(hm.height(), cbm.height() + 8);
    QRect header(inner.left(), inner.top(), inner.width(), headerHeight);
    const int chipWidth = cbm.horizontalAdvance(card.status) + 16;
    // QRect::right() is the last pixel inside, hence the + 1: in a header from 0 to 99 a chip 30
    // wide starts at 70 and ends at 99.
    QRect chip(rtl ? header.left() : header.right() - chipWidth + 1, header.top() + (headerHeight - cbm.height() - 8) / 2,
               chipWidth, cbm.height() + 8);
    painter->setPen(Qt::NoPen);
    painter->setBrush(OrbelSurface::accentSoft());
    painter->drawRoundedRect(chip, chip.height() / 2.0, chip.height() / 2.0);
    painter->setFont(captionBold);
    // Measured against what the word really lies on, the chip's wash over the card's ground, not
    // against the wash alone.
    painter->setPen(Contrast::readableOn(OrbelSurface::accent(), Contrast::over(OrbelSurface::accentSoft(), ground), kSmallText));
    painter->drawText(chip, Qt::AlignCenter, card.status);
    // The room taken at the far end so far, with a gap of 8. A chip of 60 makes it 68, and an
    // invoice mark of 70 then makes it 146; the number gets what is left.
    int trailingUsed = chipWidth + 8;
    if (card.hasInvoice) {
        const QString label = L10n::t(QStringLiteral("rep.card.invoice"));
        const int iconSize = cbm.height();
        const int width = iconSize + 4 + cbm.horizontalAdvance(label);
        const int x = rtl ? header.left() + trailingUsed : header.right() - trailingUsed - width + 1;
        const QRect area(x, header.top(), width, headerHeight);
        // Made for the device's pixel ratio but drawn at its logical size, which keeps it sharp on
        // dense screens.
        const QPixmap icon = Icons::tinted(QStringLiteral("doc.text.fill"), iconSize, kPurple, painter->device()->devicePixelRatioF());
        const int iconX = rtl ? area.right() - iconSize + 1 : area.left();
        painter->drawPixmap(iconX, area.top() + (headerHeight - iconSize) / 2, iconSize, iconSize, icon);
        painter->setPen(Contrast::readableOn(kPurple, ground, kSmallText));
        // The icon and its gap of 4 come off on the side where the icon stands.
        const QRect text = rtl ? area.adjusted(0, 0, -(iconSize + 4), 0) : area.adjusted(iconSize + 4, 0, 0, 0);
        painter->drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), label);
        trailingUsed += width + 8;
    }
    painter->setFont(headlineFont);
    painter->setPen(ink);
    const QRect numberRect = rtl ? header.adjusted(trailingUsed, 0, 0, 0) : header.adjusted(0, 0, -trailingUsed, 0);
    painter->drawText(numberRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                      hm.elidedText(card.number, Qt::ElideRight, numberRect.width()));
    // `y` runs down the card: bottom() is the last pixel inside, so + 1 reaches the first free one
    // and the gap follows.
    int y = header.bottom() + 1 + kLineGap;

    // Customer.
    painter->setFont(bodyFont);
    const QFontMetrics bm(bodyFont);
    const QRect customer(inner.left(), y, inner.width(), bm.height());
    painter->drawText(customer, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                      bm.elidedText(card.customer, Qt::ElideRight, customer.width()));
    y = customer.bottom() + 1 + kLineGap;

    // Latest event strip with its "NUEVO" badge.
    if (!card.event.isEmpty()) {
        const QColor back = card.eventIsComment ? OrbelSurface::withOpacity(kBlue, 0.12) : OrbelSurface::withOpacity(kOrange, 0.14);
        // The strip's tint, in the shade that reads on its wash.
        const QColor tint = Contrast::readableOn(card.eventIsComment ? kCommentBlue : kOrange, Contrast::over(back, ground), kSmallText);
        QFont badgeFont = option.font;
        // Held at 6 points or more: a base of 9 would give 5.58 and becomes 6, while 13 gives
        // 8.06.
        badgeFont.setPointSizeF(std::max(6.0, option.font.pointSizeF() * 0.62));
        badgeFont.setWeight(QFont::Black);
        const QFontMetrics badgeMetrics(badgeFont);
        const QString badge = L10n::t(QStringLiteral("rep.card.new"));
        const int badgeWidth = badgeMetrics.horizontalAdvance(badge) + 10;
        const int iconSize = cbm.height();
        // The room left after the padding of 8 on both sides, the icon, the badge and the two gaps
        // of 6. With 300 inside, an icon of 15 and a badge of 45, that is 212, and the strip width
        // below adds up to 300 again. Change one sum and the other must follow.
        const auto [textWidth, shownEvent] = fittedEvent(captionBold, card.event, inner.width() - 16 - iconSize - badgeWidth - 12);
        const int stripWidth = 16 + iconSize + 6 + textWidth + 6 + badgeWidth;
        const QRect strip(rtl ? inner.right() - stripWidth + 1 : inner.left(), y, stripWidth, cbm.height() + 10);
        painter->setPen(Qt::NoPen);
        painter->setBrush(back);
        painter->drawRoundedRect(strip, 8, 8);
        // `x` is the left edge of the piece being drawn. It moves on from the icon to the text and
        // then the badge, to the right or, when mirrored, to the left.
        int x = rtl ? strip.right() - 8 - iconSize + 1 : strip.left() + 8;
        const QString symbol = card.eventIsComment ? QStringLiteral("text.bubble.fill") : QStringLiteral("arrow.triangle.2.circlepath");
        painter->drawPixmap(x, strip.top() + 5, iconSize, iconSize,
                            Icons::tinted(symbol, iconSize, tint, painter->device()->devicePixelRatioF()));
        x = rtl ? x - 6 - textWidth : x + iconSize + 6;
        painter->setFont(captionBold);
        painter->setPen(tint);
        painter->drawText(QRect(x, strip.top(), textWidth, strip.height()), Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                          shownEvent);
        x = rtl ? x - 6 - badgeWidth : x + textWidth + 6;
        const QRect badgeRect(x, strip.top() + (strip.height() - badgeMetrics.height() - 4) / 2, badgeWidth, badgeMetrics.height() + 4);
        painter->setPen(Qt::NoPen);
        // A red that stands out from the card, its word white on the deep
        // red of the light scheme and dark on the bright red of the dark one.
        const QColor badgeFill = Contrast::readableOn(kRed, ground, 5.0);
        painter->setBrush(badgeFill);
        painter->drawRoundedRect(badgeRect, badgeRect.height() / 2.0, badgeRect.height() / 2.0);
        painter->setFont(badgeFont);
        // White is kept while it reaches the text contrast on this fill; otherwise the word turns
        // black.
        painter->setPen(Contrast::ratio(Qt::white, badgeFill) >= Contrast::kText ? QColor(Qt::white) : QColor(Qt::black));
        painter->drawText(badgeRect, Qt::AlignCenter, badge);
        // Moves down only when a strip was drawn. Without one the footer follows the customer
        // line, as sizeHint() reckons.
        y = strip.bottom() + 1 + kLineGap;
    }

    // Footer: serial, sync badge, date.
    painter->setFont(caption);
    const QFontMetrics cm(caption);
    const QRect footer(inner.left(), y, inner.width(), cm.height());
    const int iconSize = cm.height();
    const qreal dpr = painter->device()->devicePixelRatioF();
    const QString serial = card.serial.isEmpty() ? L10n::t(QStringLiteral("rep.card.noSerial")) : card.serial;
    const int dateWidth = cm.horizontalAdvance(card.date);
    const QString badge = RepairListModel::badgeText(card.phase);
    const int badgeWidth = iconSize + 4 + cm.horizontalAdvance(badge);
    const QColor phase = Contrast::readableOn(phaseColor(card.phase), ground, kSmallText);
    // Places a piece by its distance from the side where reading starts. In a footer from 0 to
    // 199, placeAt(10, 30) covers 10 to 39, or 160 to 189 when mirrored.
    const auto placeAt = [&](int fromLeading, int width) {
        return rtl ? QRect(footer.right() - fromLeading - width + 1, footer.top(), width, footer.height())
                   : QRect(footer.left() + fromLeading, footer.top(), width, footer.height());
    };
    // The same, measured from the far end: with a width of 200, placeTrailing(0, 40) becomes
    // placeAt(160, 40).
    const auto placeTrailing = [&](int fromTrailing, int width) {
        return placeAt(footer.width() - fromTrailing - width, width);
    };
    const QRect serialIcon = placeAt(0, iconSize);
    painter->drawPixmap(serialIcon, Icons::tinted(QStringLiteral("barcode"), iconSize, secondary, dpr));
    // Date and badge keep their full width and the serial takes the rest. The 24 is the gap of 4
    // after the icon, the 10 between badge and date, and 10 before the badge. On a narrow card the
    // result can fall below zero, so its uses are held at 0.
    const int serialRoom = footer.width() - dateWidth - badgeWidth - iconSize - 24;
    painter->setPen(secondary);
    painter->drawText(placeAt(iconSize + 4, std::max(0, serialRoom)), Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                      cm.elidedText(serial, Qt::ElideRight, std::max(0, serialRoom)));
    {
        // "14 dic 17:30" reads left to right in Arabic too; laid out right to
        // left, its leading day moved to the end.
        const Qt::LayoutDirection direction = painter->layoutDirection();
        painter->setLayoutDirection(Qt::LeftToRight);
        painter->drawText(placeTrailing(0, dateWidth), Qt::AlignVCenter | Qt::AlignHCenter, card.date);
        // Put back for the badge word, which is still to be drawn.
        painter->setLayoutDirection(direction);
    }
    // Stands next to the date with a gap of 10, so a longer date pushes it towards the serial.
    const QRect badgeArea = placeTrailing(dateWidth + 10, badgeWidth);
    const QRect badgeIcon = rtl ? QRect(badgeArea.right() - iconSize + 1, badgeArea.top(), iconSize, iconSize)
                                : QRect(badgeArea.left(), badgeArea.top(), iconSize, iconSize);
    painter->drawPixmap(badgeIcon, Icons::tinted(RepairListModel::badgeSymbol(card.phase), iconSize, phase, dpr));
    painter->setPen(phase);
    painter->drawText(rtl ? badgeArea.adjusted(0, 0, -(iconSize + 4), 0) : badgeArea.adjusted(iconSize + 4, 0, 0, 0),
                      Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), badge);
    painter->restore();
}

bool RepairCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // Other help requests, and those outside a row, keep the standard handling.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The pointer's place within the card is not looked at, so the tip appears anywhere on the
    // row.
    const RepairListModel::Card card = index.data(RepairListModel::CardRole).value<RepairListModel::Card>();
    // The sync badge sits in the footer line: its reason is the row's tip.
    QToolTip::showText(event->globalPos(), PlainText::forToolTip(card.syncTip), view);
    // Tells the view that the request is dealt with.
    return true;
}
