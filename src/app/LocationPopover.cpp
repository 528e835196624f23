/*
 * Builds the popup list of business locations from the shell controller's state and sends the
 * user's pick back to it. The list is not patched in place: whenever the controller reports a
 * changed list or a changed active location, the whole content is built again. A click on a row
 * goes to the controller, which lowers its popover flag and switches location. Hiding the popup by
 * other means lowers the same flag, so flag and window agree.
 */
#include "LocationPopover.h"

#include "MainShellController.h"
#include "PopoverContent.h"
#include "ui/AppAppearance.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"
#include "ui/ToneColours.h"
#include "ui/ReadingDirection.h"
#include "ui/L10n.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

LocationPopover::LocationPopover(MainShellController& controller, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("locationPopover"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(300);
    connect(&m_controller, &MainShellController::branchesChanged, this, &LocationPopover::rebuild);
    connect(&m_controller, &MainShellController::selectedBranchChanged, this, &LocationPopover::rebuild);
    rebuild();
}

LocationPopover::~LocationPopover() = default;

void LocationPopover::hideEvent(QHideEvent* event)
{
    // A popup closes itself on a click outside it, without the controller knowing. Lowering the
    // flag here lets the next request to show the list count as a change; when the controller
    // closed the popup, the flag is already down and the setter returns.
    QWidget::hideEvent(event);
    m_controller.setShowBranches(false);
}

void LocationPopover::rebuild()
{
    auto* column = resetPopoverContent(this, 14, 10);
    auto* header = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::tinted(QStringLiteral("building.2.fill"), 14, palette().color(QPalette::WindowText), devicePixelRatioF()));
    header->addWidget(icon);
    auto* title = new QLabel(L10n::t(QStringLiteral("loc.title")), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    ReadingDirection::keepLeading(title);
    header->addWidget(title, 1);
    // One copy serves both the count in the header and the rows, so the two agree.
    const QList<MainShellController::Branch> branches = m_controller.branches();
    auto* count = new QLabel(QString::number(branches.size()), this);
    count->setObjectName(QStringLiteral("locationCount"));
    count->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(count);
    column->addLayout(header);
    column->addWidget(popoverDivider(this));

    const auto selected = m_controller.selectedBranch();
    const QColor soft = OrbelSurface::accentSoft();
    // The accent's shade that still reads on the active row's tint in dark.
    const QColor mark = ToneColours::accentText(OrbelSurface::isDark(this));
    for (const MainShellController::Branch& branch : branches) {
        // Compared by id alone, so a location whose name differs between the two copies is still
        // marked. With no active location, no row is marked.
        const bool active = selected && selected->id == branch.id;
        auto* row = new QPushButton(this);
        row->setObjectName(QStringLiteral("location_") + QString::number(branch.id));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // The inner string takes its four colour numbers first and the finished text then fills
        // the outer %1. The active row gets the soft accent as background, the others stay
        // transparent.
        row->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 10px; background: %1; text-align: left; }")
                               .arg(active ? QStringLiteral("rgba(%1,%2,%3,%4)")
                                                 .arg(soft.red())
                                                 .arg(soft.green())
                                                 .arg(soft.blue())
                                                 .arg(soft.alpha())
                                           : QStringLiteral("transparent")));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 8, 8, 8);
        rowLayout->setSpacing(10);
        auto* store = new QLabel(row);
        store->setFixedSize(28, 28);
        store->setAlignment(Qt::AlignCenter);
        store->setPixmap(Icons::tinted(QStringLiteral("storefront"), 16, mark, devicePixelRatioF()));
        rowLayout->addWidget(store);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* name = new ElidedLabel(branch.name, row);
        name->setObjectName(QStringLiteral("locationName"));
        name->setFont(bold);
        texts->addWidget(name);
        auto* hint = new QLabel(active ? L10n::t(QStringLiteral("loc.active")) : L10n::t(QStringLiteral("loc.switch")), row);
        hint->setForegroundRole(QPalette::PlaceholderText);
        ReadingDirection::keepLeading(hint);
        texts->addWidget(hint);
        rowLayout->addLayout(texts, 1);
        if (active) {
            auto* check = new QLabel(row);
            check->setPixmap(Icons::tinted(QStringLiteral("checkmark.circle.fill"), 16, mark, devicePixelRatioF()));
            rowLayout->addWidget(check);
        }
        // A push button's own size hint comes from its text and icon and ignores a layout placed
        // inside it, so the height is taken from the layout. The 28 pixel icon box with margins of
        // 8 above and below gives at least 44; taller texts give more.
        row->setMinimumHeight(rowLayout->sizeHint().height());
        // The click comes long after this loop and its local list are gone, so the handler holds
        // its own copy of the location.
        const MainShellController::Branch chosen = branch;
        connect(row, &QPushButton::clicked, this, [this, chosen] { m_controller.chooseBranch(chosen); });
        column->addWidget(row);
    }
    // The width is fixed at 300, so in effect the height follows the number of rows.
    adjustSize();
}
