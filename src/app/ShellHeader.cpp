/*
 * Lays out the brand, the section tabs, the branch chip and the user chip in a bar of fixed
 * height, and keeps them within the window's width. Changes in the controller or session lead to
 * rebuildTabs, which recreates the tabs and measures them at every density, or to refreshChips,
 * which rereads the names and measures the chips. Both end in applyDensity, as does a resize; it
 * chooses a density from those stored widths, so they must be current before it runs. Clicks go to
 * the controller, and the bar follows its state.
 */
#include "ShellHeader.h"

#include "ui/AppNav.h"
#include "AppSectionInfo.h"
#include "MainShellController.h"
#include "UserAvatar.h"
#include "backend/AppSection.h"
#include "backend/AuthSession.h"
#include "ui/AppAppearance.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

// Shared by both chips. The branch chip appends rules under its own object name, which win over
// these by being more specific.
const char* kChipStyle = "QToolButton { background: rgb(22,28,40); border: 1px solid rgba(71,97,133,122); border-radius: 14px;"
                         " color: white; }";

} // namespace

ShellHeader::ShellHeader(MainShellController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("shellHeader"));
    // The 28 matches the top margin below. Of the 72 px, the margins of 28 and 8 leave 36 for
    // controls 28 px high.
    setFixedHeight(28 + 44);
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(10, 28, 12, 8);
    bar->setSpacing(10);

    auto* mark = new QHBoxLayout();
    mark->setSpacing(9);
    const QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) {
        auto* icon = new QLabel(this);
        icon->setPixmap(appIcon.pixmap(28, 28));
        mark->addWidget(icon);
        // The icon and the gap after it, 28 + 9 = 37 px. applyDensity counts this at every level,
        // but the wordmark only at the levels that show it.
        m_markIconWidth = 28 + mark->spacing();
    }
    auto* name = new QLabel(QStringLiteral("OrbelPos"), this);
    name->setObjectName(QStringLiteral("headerWordmark"));
    m_wordmark = name;
    QFont nameFont = name->font();
    nameFont.setPixelSize(17);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setStyleSheet(QStringLiteral("color: white;"));
    mark->addWidget(name);
    bar->addLayout(mark);
    // This stretch and the one after the tabs share the spare width, so the tabs float between the
    // brand and the chips.
    bar->addStretch(1);

    auto* tabsHost = new QWidget(this);
    tabsHost->setObjectName(QStringLiteral("tabStrip"));
    m_tabs = new QHBoxLayout(tabsHost);
    m_tabs->setContentsMargins(0, 0, 0, 0);
    m_tabs->setSpacing(8);
    tabsHost->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bar->addWidget(tabsHost);
    bar->addStretch(1);

    m_locationChip = new QToolButton(this);
    m_locationChip->setObjectName(QStringLiteral("locationChip"));
    m_locationChip->setFixedSize(28, 28);
    m_locationChip->setIcon(QIcon(Icons::tinted(QStringLiteral("building.2.fill"), 13, QColor(255, 255, 255, 230), 2.0)));
    m_locationChip->setIconSize(QSize(13, 13));
    // The chip names the location the counter sells for, so a cashier sees
    // at a glance which branch's stock the tiles show.
    m_locationChip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_locationChip->setToolTip(L10n::t(QStringLiteral("shell.changeBranch")));
    m_locationChip->setStyleSheet(QString::fromLatin1(kChipStyle)
                                  + QStringLiteral(" QToolButton#locationChip { padding: 0 10px 0 8px; font-size: 12px;"
                                                   " font-weight: 600; }"));
    connect(m_locationChip, &QToolButton::clicked, this,
            [this] { m_controller.setShowBranches(!m_controller.showBranches()); });
    bar->addWidget(m_locationChip);

    m_userChip = new QToolButton(this);
    m_userChip->setObjectName(QStringLiteral("userChip"));
    m_userChip->setFixedHeight(28);
    m_userChip->setStyleSheet(QString::fromLatin1(kChipStyle));
    auto* chipRow = new QHBoxLayout(m_userChip);
    // Works on the chip's layout, so it has to follow the creation of chipRow.
    placeChipMargins();
    chipRow->setSpacing(7);
    AuthSession& session = m_controller.session();
    m_avatar = new UserAvatar(session.userProfile(), session.accessToken(), m_userChip);
    m_avatar->setFixedSize(24, 24);
    chipRow->addWidget(m_avatar);
    m_userName = new ElidedLabel(QString(), m_userChip);
    // A long name ends in "…" rather than pushing the section tabs aside.
    m_userName->setMaximumWidth(150);
    // Its width is set from the name in refreshChips; an ignored size policy
    // would let the row place it by a smaller share and the avatar and the
    // name would overlap in right-to-left.
    m_userName->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_userName->setObjectName(QStringLiteral("userChipName"));
    QFont userFont = m_userName->font();
    userFont.setPixelSize(12);
    userFont.setWeight(QFont::DemiBold);
    m_userName->setFont(userFont);
    m_userName->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    chipRow->addWidget(m_userName);
    m_chevron = new QLabel(m_userChip);
    m_chevron->setObjectName(QStringLiteral("userChipChevron"));
    m_chevron->setStyleSheet(QStringLiteral("background: transparent;"));
    chipRow->addWidget(m_chevron);
    connect(m_userChip, &QToolButton::clicked, this, [this] { m_controller.setShowAccount(!m_controller.showAccount()); });
    bar->addWidget(m_userChip);

    connect(&m_controller, &MainShellController::portalSectionsChanged, this, [this] {
        rebuildTabs();
        refreshChips();
    });
    // A new selection needs a full rebuild, not just a new check mark: at the densest level only
    // the selected tab has an icon, so the measured widths change with it.
    connect(&m_controller, &MainShellController::portalSelectionChanged, this, &ShellHeader::rebuildTabs);
    connect(&m_controller, &MainShellController::branchesChanged, this, &ShellHeader::refreshChips);
    connect(&m_controller, &MainShellController::selectedBranchChanged, this, &ShellHeader::refreshChips);
    connect(&m_controller, &MainShellController::showAccountChanged, this, &ShellHeader::refreshChips);
    connect(&session, &AuthSession::userProfileChanged, this, &ShellHeader::refreshChips);
    connect(&session, &AuthSession::usernameChanged, this, &ShellHeader::refreshChips);
    connect(&AppAppearance::shared(), &AppAppearance::languageChanged, this, &ShellHeader::rebuildTabs);
    // The tabs come first, so that the applyDensity at the end of refreshChips finds both the tab
    // widths and the chip widths measured.
    rebuildTabs();
    refreshChips();
}

ShellHeader::~ShellHeader() = default;

void ShellHeader::rebuildTabs()
{
    // takeAt hands over the layout item, which is deleted here. The button itself waits for the
    // event loop, because this may be running inside its own click handler; it is hidden so that
    // it does not show through the new tabs until then.
    while (QLayoutItem* item = m_tabs->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const AppSection section : m_controller.portalSections()) {
        auto* tab = new QToolButton(m_tabs->parentWidget());
        tab->setObjectName(QStringLiteral("tab_") + rawValue(section));
        tab->setCheckable(true);
        tab->setChecked(section == m_controller.portalSelection());
        // styleTabs reads the section back from this property to find the icon.
        tab->setProperty("section", rawValue(section));
        tab->setText(AppSectionInfo::title(section));
        tab->setToolTip(AppSectionInfo::title(section));
        tab->setFixedHeight(28);
        tab->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        tab->setCursor(Qt::PointingHandCursor);
        // A click toggles a checkable button by itself, so clicking the selected tab would leave
        // it unchecked. The rebuild takes the checked state from the controller again, even when
        // the selection did not change.
        connect(tab, &QToolButton::clicked, this, [this, section] {
            m_controller.selectPortal(section);
            rebuildTabs();
        });
        m_tabs->addWidget(tab);
    }
    // What each density needs, measured once per set of tabs and language.
    m_levelWidths.clear();
    for (int level = 0; level < kDensityLevels; ++level)
        m_levelWidths.append(styleTabs(level));
    // Measuring left the tabs styled for the last level. No level equals -1, so applyDensity is
    // bound to style them again for the one it picks.
    m_density = -1;
    applyDensity();
}

QList<QToolButton*> ShellHeader::tabButtons() const
{
    QList<QToolButton*> tabs;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto* tab = qobject_cast<QToolButton*>(m_tabs->itemAt(i)->widget()))
            tabs.append(tab);
    }
    return tabs;
}

// Styles the tabs for one level, fixes their widths and returns the width of the whole strip.
// rebuildTabs calls it for the returned measure, applyDensity for the effect.
int ShellHeader::styleTabs(int level)
{
    // Denser levels for narrow windows: every section keeps its whole name.
    // 0: roomy; 1: tighter padding; 2: the wordmark beside the mark goes;
    // 3: unselected tabs drop their icon.
    const int padding = level == 0 ? 11 : level == 1 ? 8 : level == 2 ? 8 : 6;
    // Levels 1 and 2 share the same padding and the 5 px gap, so their strips are equally wide;
    // level 2 gains only the room of the wordmark.
    m_tabs->setSpacing(level == 0 ? 8 : level == 3 ? 3 : 5);
    const QColor accent = OrbelSurface::accent();
    int total = 0;
    for (QToolButton* tab : tabButtons()) {
        const bool selected = tab->isChecked();
        const bool withIcon = selected || level < 3;
        const auto section = fromRaw<AppSection>(tab->property("section").toString());
        tab->setToolButtonStyle(withIcon ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
        tab->setIcon(withIcon && section ? QIcon(Icons::tinted(AppSectionInfo::icon(*section), 14,
                                                               QColor(255, 255, 255, selected ? 245 : 184), 2.0))
                                         : QIcon());
        // arg() fills the lowest number left, so the order is text colour, background, border,
        // underline and, last, the padding as %5, although it stands early in the text.
        tab->setStyleSheet(
            QStringLiteral("QToolButton { color: rgba(255,255,255,%1); font-size: 12px; font-weight: 600; padding: 0 %5px;"
                           " border-radius: 8px; background: %2; border: 1px solid %3; %4 }")
                .arg(selected ? 245 : 184)
                .arg(selected ? QStringLiteral("rgba(%1,%2,%3,82)").arg(accent.red()).arg(accent.green()).arg(accent.blue())
                              : QStringLiteral("rgb(22,28,40)"))
                .arg(selected ? QStringLiteral("rgba(%1,%2,%3,166)").arg(accent.red()).arg(accent.green()).arg(accent.blue())
                              : QStringLiteral("rgba(71,97,133,87)"))
                .arg(selected ? QStringLiteral("border-bottom: 2px solid white;") : QString())
                .arg(padding));
        // Polished first: the size the style sheet gives is the one that counts.
        tab->ensurePolished();
        // A fixed width keeps the layout from squeezing a tab and cutting its name.
        tab->setFixedWidth(tab->sizeHint().width());
        total += tab->width();
    }
    // One gap fewer than there are tabs: five tabs at level 0 add 4 * 8 = 32 px. Without tabs the
    // count would be -1, so it is held at 0.
    total += m_tabs->spacing() * std::max<qsizetype>(0, tabButtons().size() - 1);
    m_tabs->parentWidget()->setFixedWidth(total);
    return total;
}

void ShellHeader::applyDensity()
{
    // Nothing is measured until rebuildTabs has run, and the code below reads the last entry.
    if (m_levelWidths.isEmpty())
        return;
    // Room for the tabs: the bar less its margins, the mark, the chips and
    // the gaps between them.
    const QMargins margins = layout()->contentsMargins();
    const int gap = static_cast<QHBoxLayout*>(layout())->spacing();
    // The user's name goes before the branch's: the avatar still says who
    // is signed in, while nothing else on screen says which branch sells.
    setUserNameShown(true);
    // With an app icon this is 22 for the margins, 37 for the mark and 20 for two gaps, 79 px plus
    // the user chip. The name was put back first, so each pass decides afresh and a widened window
    // shows it again.
    int base = margins.left() + margins.right() + m_markIconWidth + m_userChip->width() + 2 * gap;
    // Tested against the densest tabs, so the user's name goes only when the tabs have no more
    // room to give. The smaller of the two limits lets a short branch name ask for no more than
    // its own chip: with 60 px left, a chip that needs 50 does not cost the user's name.
    if (!m_locationName.isEmpty() && m_controller.locationChipVisible()
        && width() - (base + gap + m_levelWidths.last()) < std::min(kShortestLocationChip, m_locationWide)) {
        setUserNameShown(false);
        // Hiding the name has already narrowed the user chip, so its share is counted again.
        base = margins.left() + margins.right() + m_markIconWidth + m_userChip->width() + 2 * gap;
    }
    const int wordmark = m_wordmark->sizeHint().width() + 9;
    // The densest level that fits with the chip of `chipWidth`, or -1.
    const auto fitting = [&](int chipWidth) {
        // A hidden branch chip takes up neither its width nor the gap beside it.
        const int others = base + (m_controller.locationChipVisible() ? chipWidth + gap : 0);
        for (int candidate = 0; candidate < kDensityLevels; ++candidate) {
            // Say the levels need 700, 640, 640 and 560 px, the others 200 and the wordmark 80. A
            // bar of 850 px refuses 980 and 920 but takes 840, so level 2 is chosen and the
            // wordmark goes.
            if (m_levelWidths.at(candidate) + others + (candidate < 2 ? wordmark : 0) <= width())
                return candidate;
        }
        return -1;
    };
    // Asked with the whole branch name first: the tabs grow denser before the name is shortened.
    int level = fitting(m_locationWide);
    // Too narrow for the branch's whole name beside the tabs: as much of the
    // name as the densest tabs leave room for, so the active branch is still
    // read; the symbol alone (the name in its tooltip) only where not even a
    // few letters fit.
    if (level < 0 && !m_locationName.isEmpty()) {
        const int room = width() - (base + gap + m_levelWidths.last());
        // Must come before fitLocationName, which does nothing while the chip is compact.
        setLocationCompact(room < kShortestLocationChip);
        if (!m_locationCompact)
            fitLocationName(std::min(room, m_locationWide));
    } else {
        // An earlier, narrower pass may have shortened the name or left the symbol alone; both are
        // undone here, in this order.
        setLocationCompact(false);
        fitLocationName(m_locationWide);
    }
    // Tried again with the chip's new width. A chip cut to the room left fills the bar exactly
    // with the densest tabs, so that level now fits.
    if (level < 0)
        level = fitting(m_locationChip->width());
    // Where nothing fits, the densest level is the closest there is.
    if (level < 0)
        level = kDensityLevels - 1;
    // Has to agree with fitting, which counts the wordmark at levels 0 and 1 only.
    m_wordmark->setVisible(level < 2);
    // Most resize steps stay on the same level; returning here spares setting every tab's style
    // sheet again.
    if (level == m_density)
        return;
    m_density = level;
    styleTabs(level);
}

void ShellHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyDensity();
}

void ShellHeader::refreshChips()
{
    m_locationChip->setVisible(m_controller.locationChipVisible());
    const std::optional<MainShellController::Branch> active = m_controller.selectedBranch();
    const QString branchName = active ? active->name : QString();
    m_locationChip->ensurePolished();
    m_locationName = branchName;
    m_locationChip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_locationChip->setText(m_locationChip->fontMetrics().elidedText(branchName, Qt::ElideRight, 150));
    // The visible text may be shortened or gone, so assistive tools get the whole name, or the
    // tooltip's text when no branch is selected.
    m_locationChip->setAccessibleName(branchName.isEmpty() ? m_locationChip->toolTip() : branchName);
    m_locationWide = branchName.isEmpty() ? 28 : m_locationChip->sizeHint().width();
    m_locationChip->setFixedWidth(m_locationWide);
    m_locationCompact = false;
    m_userName->setText(m_controller.userChipName());
    AuthSession& session = m_controller.session();
    m_avatar->setProfile(session.userProfile(), session.accessToken());
    m_chevron->setPixmap(Icons::tinted(m_controller.showAccount() ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                       9, QColor(255, 255, 255, 140), devicePixelRatioF()));
    // The cap is the label's own maximum: a name of 80 px gets 82, one of 300 px gets 150 and is
    // elided.
    const int nameWidth = std::min(m_userName->fontMetrics().horizontalAdvance(m_userName->text()) + 2, 150);
    m_userName->setFixedWidth(nameWidth);
    // A tool button's size hint knows nothing of a layout placed inside it, so the width is taken
    // from that layout.
    m_userChip->setFixedWidth(m_userChip->layout()->sizeHint().width());
    // Comes last because it reads the widths of both chips set above.
    applyDensity();
}

void ShellHeader::setUserNameShown(bool shown)
{
    // Asks whether the name would show if the chip did; isVisible() would be false for as long as
    // the window itself is not shown.
    if (m_userName->isVisibleTo(m_userChip) == shown)
        return;
    m_userName->setVisible(shown);
    // A hidden label drops out of the layout's size hint, so the chip shrinks to what is left; the
    // name moves to the tooltip.
    m_userChip->setFixedWidth(m_userChip->layout()->sizeHint().width());
    m_userChip->setToolTip(shown ? QString() : m_userName->text());
}

void ShellHeader::fitLocationName(int width)
{
    if (m_locationName.isEmpty() || m_locationCompact)
        return;
    const QFontMetrics metrics = m_locationChip->fontMetrics();
    // Elided at 150 px just as in refreshChips, where m_locationWide was measured; with another
    // limit the difference below would not be the chip's trimmings alone.
    const QString whole = metrics.elidedText(m_locationName, Qt::ElideRight, 150);
    // What the chip takes besides its words: the symbol, the gap, the padding.
    const int chrome = m_locationWide - metrics.horizontalAdvance(whole);
    // With a wide chip of 130 px and 90 px of text, the trimmings take 40; a width of 100 then
    // leaves 60 px for the shortened name.
    m_locationChip->setText(width >= m_locationWide ? whole
                                                    : metrics.elidedText(m_locationName, Qt::ElideRight, width - chrome));
    m_locationChip->setFixedWidth(width);
}

void ShellHeader::setLocationCompact(bool compact)
{
    // applyDensity calls this on every pass, so an unchanged state must not set the style sheet
    // again.
    if (compact == m_locationCompact)
        return;
    m_locationCompact = compact;
    m_locationChip->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    // Leaving the compact form restores the full width; fitLocationName then trims it where there
    // is less room.
    m_locationChip->setFixedWidth(compact ? 28 : m_locationWide);
    m_locationChip->setToolTip(compact ? m_locationName : L10n::t(QStringLiteral("shell.changeBranch")));
    // The symbol alone needs no room for a name beside it.
    m_locationChip->setStyleSheet(QString::fromLatin1(kChipStyle)
                                  + (compact ? QStringLiteral(" QToolButton#locationChip { padding: 0; }")
                                             : QStringLiteral(" QToolButton#locationChip { padding: 0 10px 0 8px; font-size: 12px;"
                                                              " font-weight: 600; }")));
}

void ShellHeader::placeChipMargins()
{
    // Layout margins are not mirrored: the avatar's narrow margin goes to the
    // side it sits on.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The two sides add up to 13 px in either direction, so the chip's fixed width stays right
    // after a switch.
    m_userChip->layout()->setContentsMargins(rtl ? 10 : 3, 0, rtl ? 3 : 10, 0);
}

void ShellHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        placeChipMargins();
}

void ShellHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Runs from the side where reading starts, so the darker end stays under the brand in
    // right-to-left too.
    QLinearGradient gradient(rtl ? rect().topRight() : rect().topLeft(), rtl ? rect().topLeft() : rect().topRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.035f, 0.05f, 0.08f));
    gradient.setColorAt(1, QColor::fromRgbF(0.05f, 0.075f, 0.115f));
    painter.fillRect(rect(), gradient);
    // The bottom pixel row is painted over the gradient as a thin edge towards the content.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgbF(0.28f, 0.38f, 0.52f, 0.45f));
}
