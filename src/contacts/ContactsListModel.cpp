/*
 * Feeds the contacts list view from the controller's current page and paints its rows. The model
 * stores no contacts: each role is worked out on request from the controller's rows, so the view
 * must be told of a change by a model reset or by dataChanged. A new page resets the model, while
 * a moved selection repaints just the rows it touches. The delegate reads nothing but the model's
 * roles and the style option, lays the row out left to right, and mirrors the finished rectangles
 * for a right-to-left window.
 */
#include "contacts/ContactsListModel.h"
#include "ui/ScreenText.h"

#include "contacts/ContactsController.h"
#include "contacts/ContactsLook.h"
#include "ui/Contrast.h"
#include "ui/OrbelSurface.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

ContactsListModel::ContactsListModel(ContactsController& controller, QObject* parent)
    : QAbstractListModel(parent)
    , m_vm(controller)
{
    // A reload replaces the page as a whole.
    connect(&m_vm, &ContactsController::listChanged, this, [this] {
        // The remembered selection is renewed inside the reset, because the view asks for the rows
        // again afterwards and paints them with the selection of that moment. The next
        // selectionMoved then compares against what is on screen.
        beginResetModel();
        m_paintedSelection = m_vm.selected() ? m_vm.selected()->id : -1;
        endResetModel();
    });
    connect(&m_vm, &ContactsController::selectedChanged, this, &ContactsListModel::selectionMoved);
}

// Repaints the row that lost the selection and the one that gained it, found by contact id since
// positions differ between pages. Going from contact 7 to contact 9 reports those two rows; an id
// that is not on the current page reports nothing.
void ContactsListModel::selectionMoved()
{
    // -1 stands for no selection, so clearing one repaints just the row that had it.
    const qint64 now = m_vm.selected() ? m_vm.selected()->id : -1;
    const qint64 before = m_paintedSelection;
    m_paintedSelection = now;
    const QList<LocalContact>& rows = m_vm.rows();
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).id == now || rows.at(row).id == before) {
            const QModelIndex at = index(row);
            Q_EMIT dataChanged(at, at);
        }
    }
}

int ContactsListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_vm.rows().size());
}

QVariant ContactsListModel::data(const QModelIndex& index, int role) const
{
    // An index can outlive the page it was made for, so its row is tested against the current rows
    // before any is read.
    if (!index.isValid() || index.row() >= m_vm.rows().size())
        return {};
    const LocalContact& c = m_vm.rows().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return ScreenText::cut(ContactsController::displayName(c));
    case IdRole:
        return c.id;
    case InitialRole:
        return ContactsController::rowInitial(c);
    case NamedRole:
        return !c.name.trimmed().isEmpty();
    case BothRole:
        return c.type == QLatin1String("both");
    case BalanceRole:
        return ContactsController::rowBalance(c);
    case OwedRole:
        return ContactsController::isOwed(c.sellDue) || ContactsController::isOwed(c.purchaseDue);
    case InvoiceCountRole: {
        // A contact without an entry in the counts yields 0 here, and so an empty text, for which
        // the delegate leaves out the second line.
        const qint64 count = m_vm.invoiceCounts().value(c.id);
        return count >= 1 ? QString::number(count) + QStringLiteral(" fact.") : QString();
    }
    case MobileRole:
        return c.mobile.isEmpty() ? QStringLiteral("\u2014") : c.mobile;
    case TintRole:
        return ContactsController::typeTint(c.type);
    case SelectedRole:
        return m_vm.selected() && m_vm.selected()->id == c.id;
    default:
        return {};
    }
}

QSize ContactsRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics fm(option.font);
    // Narrower than the pane can be: the list stretches each row to its
    // width, and a wider ask makes it scroll sideways once its scroll bar
    // takes room from a pane dragged to its narrowest.
    return QSize(200, std::max(36, fm.height() * 2 + 4) + 18 + 1);
}

void ContactsRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool dark = OrbelSurface::isDark(option.palette);
    const bool rtl = option.direction == Qt::RightToLeft;
    const QRect whole = option.rect;
    // Mirrors a rectangle laid out left to right when the row runs right to left.
    const auto visual = [&](const QRectF& r) {
        if (!rtl)
            return r;
        // With a row from 0 and 400 wide, right() is 399, so an avatar spanning 18 to 54 moves to
        // 345 to 381.
        return QRectF(whole.left() + whole.right() - r.right(), r.top(), r.width(), r.height());
    };
    // The view hands the same painter to row after row; the pen, brush, font and hint set below
    // are undone by the restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The bottom pixel is kept out of the row's area for the divider; it is the 1 added in
    // sizeHint.
    const QRectF row = QRectF(whole).adjusted(0, 0, 0, -1);
    if (index.data(ContactsListModel::SelectedRole).toBool())
        p->fillRect(row, OrbelSurface::withOpacity(OrbelSurface::accent(), dark ? 0.22 : 0.12));
    // The divider under each row.
    p->fillRect(QRectF(whole.left(), whole.bottom(), whole.width(), 1),
                OrbelSurface::withOpacity(option.palette.color(QPalette::Mid), 0.28));

    // The 9 above and below add up to the 18 in sizeHint, so the two have to change together.
    const QRectF inner = row.adjusted(18, 9, -18, -9);
    const QColor tint = index.data(ContactsListModel::TintRole).value<QColor>();
    const QColor ink = ContactsLook::ink(dark);
    const QColor secondary = OrbelSurface::secondaryText(dark);

    // Avatar.
    const QRectF avatar = visual(QRectF(inner.left(), inner.center().y() - 18, 36, 36));
    p->setPen(Qt::NoPen);
    p->setBrush(OrbelSurface::withOpacity(tint, dark ? 0.28 : 0.14));
    p->drawEllipse(avatar);
    QFont initialFont = option.font;
    initialFont.setPixelSize(13);
    initialFont.setBold(true);
    p->setFont(initialFont);
    p->setPen(Contrast::readableOn(tint, dark ? QColor(0x1f, 0x25, 0x30) : QColor(0xe8, 0xed, 0xf5), Contrast::kText));
    p->drawText(avatar, Qt::AlignCenter, index.data(ContactsListModel::InitialRole).toString());

    // Mobile, balance and name columns.
    const double mobileLeft = inner.right() - mobileWidth;
    // Columns are measured from the right edge and the name takes what is left. In a row 400 wide
    // the mobile starts at 252, the balance at 140 and the name at 66, which leaves the name 62
    // after its gap.
    const double balanceLeft = mobileLeft - 12 - balanceWidth;
    const double nameLeft = inner.left() + 36 + 12;
    const QRectF nameRect(nameLeft, inner.top(), balanceLeft - 12 - nameLeft, inner.height());
    const QRectF balanceRect(balanceLeft, inner.top(), balanceWidth, inner.height());
    const QRectF mobileRect(mobileLeft, inner.top(), mobileWidth, inner.height());
    // Absolute: the rectangles are mirrored already, and the painter would
    // flip a relative side a second time in an Arabic window.
    const Qt::Alignment leading = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    const Qt::Alignment trailing = (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter;

    QFont nameFont = option.font;
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::DemiBold);
    QFont small = option.font;
    small.setPixelSize(10);
    QFont caption = option.font;
    caption.setPixelSize(11);

    const QString name = index.data(Qt::DisplayRole).toString();
    const bool both = index.data(ContactsListModel::BothRole).toBool();
    const QFontMetricsF nfm(nameFont);
    const QFontMetricsF sfm(small);
    // The name and its optional second line are centred as one block: heights of 16 and 12 make 16
    // + 2 + 12 = 30, so the name starts 15 above the middle.
    const double nameBlock = nfm.height() + (both ? 2 + sfm.height() : 0);
    QRectF nameLine(nameRect.left(), nameRect.center().y() - nameBlock / 2, nameRect.width(), nfm.height());
    p->setFont(nameFont);
    p->setPen(index.data(ContactsListModel::NamedRole).toBool() ? ink : secondary);
    p->drawText(visual(nameLine), leading, nfm.elidedText(name, Qt::ElideRight, nameLine.width()));
    if (both) {
        const QRectF under(nameLine.left(), nameLine.bottom() + 2, nameLine.width(), sfm.height());
        p->setFont(small);
        p->setPen(secondary);
        p->drawText(visual(under), leading, QStringLiteral("Cliente y proveedor"));
    }

    const QString count = index.data(ContactsListModel::InvoiceCountRole).toString();
    QFont balanceFont = caption;
    const bool owed = index.data(ContactsListModel::OwedRole).toBool();
    balanceFont.setWeight(owed ? QFont::Bold : QFont::DemiBold);
    const QFontMetricsF bfm(balanceFont);
    // Centred like the name block, with a gap of 1 before the invoice count when there is one.
    const double balanceBlock = bfm.height() + (count.isEmpty() ? 0 : 1 + sfm.height());
    const QRectF balanceLine(balanceRect.left(), balanceRect.center().y() - balanceBlock / 2, balanceRect.width(),
                             bfm.height());
    p->setFont(balanceFont);
    // Small text: the state's hue in the shade that reads on this scheme's list.
    // Judged on the selected row's tint, the deepest ground a row shows.
    const QColor listBackground = Contrast::over(OrbelSurface::withOpacity(OrbelSurface::accent(), dark ? 0.22 : 0.12),
                                                 dark ? QColor(0x1f, 0x25, 0x30) : QColor(Qt::white));
    const QString balance = index.data(ContactsListModel::BalanceRole).toString();
    // A due the server did not give is neither owed nor settled.
    if (balance == QStringLiteral("\u2014"))
        p->setPen(secondary);
    else
        p->setPen(Contrast::readableOn(owed ? ContactsLook::debtRed() : ContactsLook::settledGreen(), listBackground,
                                       Contrast::kText + 0.4));
    p->drawText(visual(balanceLine), trailing, balance);
    if (!count.isEmpty()) {
        p->setFont(small);
        p->setPen(secondary);
        p->drawText(visual(QRectF(balanceLine.left(), balanceLine.bottom() + 1, balanceLine.width(), sfm.height())),
                    trailing, count);
    }

    // The interface's face, as every other figure of the program.
    QFont mobileFont = option.font;
    mobileFont.setPixelSize(13);
    mobileFont.setWeight(QFont::Medium);
    p->setFont(mobileFont);
    const QString mobile = index.data(ContactsListModel::MobileRole).toString();
    p->setPen(mobile == QStringLiteral("\u2014") ? secondary : ink);
    // Elided on the left, so a number too long for its column keeps its last digits.
    p->drawText(visual(mobileRect), trailing,
                QFontMetricsF(mobileFont).elidedText(mobile, Qt::ElideLeft, mobileRect.width()));
    p->restore();
}
