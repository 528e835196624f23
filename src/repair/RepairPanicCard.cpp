/*
 * Shows the linked analyses as rows of widgets and builds them all anew when the controller's
 * reports or busy state, the user's permissions, the palette or the layout direction change.
 * setJob() just passes the job on; the rows follow once the controller signals back. Clicks in the
 * rows go to the controller, and its errors are sent on to the card's owner. shouldShow() decides
 * both the card's own visibility and the value sent with visibilityWanted.
 */
#include "RepairPanicCard.h"

#include "RepairCapsule.h"
#include "RepairPanicController.h"
#include "backend/AuthSession.h"
#include "core/DisplayFormat.h"
#include "core/JSONValue.h"
#include "ui/L10n.h"
#include "ui/OrbelSurface.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroCore>

// The layout has to exist before the rebuild() at the end, which empties and fills it. The
// controller is a child of the card and goes with it.
RepairPanicCard::RepairPanicCard(AuthSession& session, AppNav& nav, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_controller(new RepairPanicController(session, nav, this))
{
    setObjectName(QStringLiteral("repairPanicCard"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    connect(m_controller, &RepairPanicController::reportsChanged, this, &RepairPanicCard::rebuild);
    connect(m_controller, &RepairPanicController::busyChanged, this, &RepairPanicCard::rebuild);
    connect(m_controller, &RepairPanicController::errorOccurred, this, &RepairPanicCard::errorOccurred);
    // Permissions and the admin flag can change while the page is open. The card redraws itself
    // first, then tells its owner. visibilityWanted is sent from these two handlers alone, so the
    // state at the start has to be read from shouldShow().
    connect(&session, &AuthSession::permissionsChanged, this, [this] {
        rebuild();
        Q_EMIT visibilityWanted(shouldShow());
    });
    connect(&session, &AuthSession::isAdminChanged, this, [this] {
        rebuild();
        Q_EMIT visibilityWanted(shouldShow());
    });
    rebuild();
}

bool RepairPanicCard::shouldShow() const
{
    return m_controller->mayView();
}

void RepairPanicCard::setJob(const RepairJob& job)
{
    m_controller->setJob(job);
}

void RepairPanicCard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are worked out from the palette while a row is built and then stay fixed in its
    // labels and style sheets, so a switch between light and dark needs new rows.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange)
        rebuild();
}

void RepairPanicCard::rebuild()
{
    // takeAt() gives null once the layout is empty, which ends the loop. It also hands over the
    // item, and deleting an item does not delete the widget it held: each is disposed of
    // separately.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once (a clicked button may be the sender).
            w->hide();
            w->setParent(nullptr);
            // A click on the unlink button gets here before its own handler returns: unlinkPanic()
            // marks the job busy, busyChanged calls rebuild(), and the button's row is taken down.
            // Deleting later keeps the button alive until control is back in the event loop.
            w->deleteLater();
        }
        delete item;
    }
    setVisible(shouldShow());
    // A hidden card keeps no rows at all: the old ones are already gone and none are built.
    if (!shouldShow())
        return;
    const QList<QJsonObject> reports = m_controller->reports();
    // The same row stands for "none linked" and "still loading", because the controller empties
    // its list before it loads another job.
    if (reports.isEmpty()) {
        m_rows->addWidget(emptyRow());
        return;
    }
    for (int i = 0; i < reports.size(); ++i) {
        // Lines go between rows only: three reports get two.
        if (i > 0) {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setForegroundRole(QPalette::Mid);
            m_rows->addWidget(line);
        }
        m_rows->addWidget(reportRow(reports.at(i), i));
    }
}

QWidget* RepairPanicCard::emptyRow()
{
    const bool dark = OrbelSurface::isDark(this);
    // Whatever is placed in this row's layouts becomes a child of the row, so rebuild() has to
    // remove just the row itself.
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("panicEmpty"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(RepairCapsule::symbol(QStringLiteral("stethoscope"), 20, OrbelSurface::secondaryText(dark), row));
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(RepairCapsule::text(L10n::t(QStringLiteral("rjd.panicNone")), 1.0, true, false, row));
    column->addWidget(RepairCapsule::text(L10n::t(QStringLiteral("rjd.panicHint")), 0.9, false, true, row));
    layout->addLayout(column);
    layout->addStretch(1);
    auto* open = RepairCapsule::button(L10n::t(QStringLiteral("rjd.openPanic")), RepairCapsule::accentText(dark), OrbelSurface::accentSoft(), row);
    open->setObjectName(QStringLiteral("panicOpenHub"));
    connect(open, &QPushButton::clicked, m_controller, &RepairPanicController::openPanicPane);
    layout->addWidget(open);
    return row;
}

// Lays out the symbol, the column of texts and the buttons in reading order. `index` serves only
// to give the widgets distinct object names; the buttons act on the analysis id, never on the
// position.
QWidget* RepairPanicCard::reportRow(const QJsonObject& analysis, int index)
{
    const bool dark = OrbelSurface::isDark(this);
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("panicRow_%1").arg(index));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(10);
    auto* icon = RepairCapsule::symbol(QStringLiteral("waveform.path.ecg"), 18, OrbelSurface::accent(), row);
    icon->setContentsMargins(0, 2, 0, 0);
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* title = RepairCapsule::text(RepairPanicController::title(analysis), 1.0, true, false, row);
    title->setObjectName(QStringLiteral("panicTitle_%1").arg(index));
    column->addWidget(title);
    auto* facts = new QHBoxLayout;
    facts->setSpacing(6);
    const QString chip = JSONValue::toString(analysis.value(QStringLiteral("chip_series"))).value_or(QString());
    if (!chip.isEmpty()) {
        auto* chipLabel = RepairCapsule::text(chip, 0.8, true, false, row);
        chipLabel->setObjectName(QStringLiteral("panicChip_%1").arg(index));
        // Half the label's full height, which is the text plus 2 px of padding above and below: a
        // text height of 16 gives (16 + 4) / 2 = 10, so the chip ends in half circles.
        const int radius = (chipLabel->fontMetrics().height() + 4) / 2;
        chipLabel->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:%2px;padding:2px 6px;}")
                                     .arg(RepairCapsule::css(OrbelSurface::withOpacity(OrbelSurface::accent(), 0.14)))
                                     .arg(radius));
        facts->addWidget(chipLabel);
    }
    auto* findings = RepairCapsule::text(RepairPanicController::findings(analysis), 0.9, false, true, row);
    findings->setObjectName(QStringLiteral("panicFindings_%1").arg(index));
    facts->addWidget(findings);
    facts->addWidget(RepairCapsule::text(DisplayFormat::dateText(JSONValue::toString(analysis.value(QStringLiteral("created_at"))).value_or(QString())), 0.8,
                                         false, true, row));
    facts->addStretch(1);
    column->addLayout(facts);
    const QString excerpt = JSONValue::toString(analysis.value(QStringLiteral("panic_excerpt"))).value_or(QString());
    if (!excerpt.isEmpty()) {
        // At most three lines of the log.
        auto* text = RepairCapsule::text(excerpt.split(u'\n').mid(0, 3).join(u'\n'), 1.0, false, true, row);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Ten thirteenths of the application's default size: 13 pt becomes 10 pt.
        mono.setPointSizeF(QFont().pointSizeF() * 10.0 / 13.0);
        text->setFont(mono);
        text->setWordWrap(true);
        // The cut above counts the log's own line breaks, but word wrap can turn one long line
        // into several, so the height is capped as well. Measured after setFont(), since it
        // depends on the fixed font: a line spacing of 15 gives 47 px.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 3 + 2);
        text->setObjectName(QStringLiteral("panicExcerpt_%1").arg(index));
        column->addWidget(text);
    }
    // The column takes the spare width, which keeps the buttons at the end of the row.
    layout->addLayout(column, 1);

    // A row without a usable id offers no action: id 0 would open and
    // unlink an analysis that is not this one.
    if (const std::optional<qint64> id = RepairPanicController::analysisId(analysis)) {
        auto* view = RepairCapsule::button(L10n::t(QStringLiteral("rjd.viewReport")), Qt::white, OrbelSurface::accent(), row);
        view->setObjectName(QStringLiteral("panicView_%1").arg(index));
        // The id is copied into the handler, so the button still means this analysis if the
        // controller's list has been replaced since.
        connect(view, &QPushButton::clicked, m_controller, [this, id = *id] { m_controller->openReport(id); });
        layout->addWidget(view, 0, Qt::AlignVCenter);
        const QColor red = dark ? QColor(255, 105, 97) : QColor(200, 30, 30);
        auto* unlink = RepairCapsule::button(L10n::t(QStringLiteral("rjd.unlink")), red, OrbelSurface::withOpacity(red, 0.12), row);
        unlink->setObjectName(QStringLiteral("panicUnlink_%1").arg(index));
        // Read once, while the row is built. The button becomes usable again because busyChanged
        // rebuilds the rows, not because anything enables it later.
        unlink->setEnabled(!m_controller->busy());
        // The click starts the task and does not wait for it. The continuation is empty because
        // the outcome comes back through the controller's signals.
        connect(unlink, &QPushButton::clicked, m_controller,
                [this, id = *id] { QCoro::connect(m_controller->unlinkPanic(id), m_controller, [] {}); });
        layout->addWidget(unlink, 0, Qt::AlignVCenter);
    }
    return row;
}
