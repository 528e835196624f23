#include "UpdateBanner.h"

#include "MainShellController.h"
#include "UpdateChecker.h"
#include "ui/Icons.h"
#include "ui/OrbelSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

UpdateBanner::UpdateBanner(MainShellController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("updateBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::tinted(QStringLiteral("arrow.down.app.fill"), 18, OrbelSurface::accent(), 2.0));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("updateTitle"));
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_notes = new QLabel(this);
    m_notes->setObjectName(QStringLiteral("updateNotes"));
    m_notes->setForegroundRole(QPalette::PlaceholderText);
    m_notes->setWordWrap(true);
    m_notes->setMaximumHeight(m_notes->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(m_title);
    texts->addWidget(m_notes);
    row->addLayout(texts, 1);
    auto flat = [this](const QString& text, const QString& name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_whatsNew = flat(QStringLiteral("Novedades"), QStringLiteral("updateWhatsNew"));
    m_whatsNew->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; border: none; }")
                                  .arg(OrbelSurface::accent().name()));
    m_later = flat(QStringLiteral("Más tarde"), QStringLiteral("updateLater"));
    m_later->setStyleSheet(QStringLiteral("QPushButton { font-weight: 600; border: none; }"));
    m_open = flat(QStringLiteral("Abrir"), QStringLiteral("updateOpen"));
    m_open->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: 600; border: none; border-radius: 13px;"
                                         " padding: 6px 12px; background: %1; }")
                              .arg(OrbelSurface::accent().name()));
    row->addWidget(m_whatsNew);
    row->addWidget(m_later);
    row->addWidget(m_open);

    UpdateChecker& updates = UpdateChecker::shared();
    connect(m_whatsNew, &QPushButton::clicked, this, [this] { m_controller.setShowUpdateNotes(true); });
    connect(m_later, &QPushButton::clicked, &updates, &UpdateChecker::remindLater);
    connect(m_open, &QPushButton::clicked, &updates, &UpdateChecker::openDownload);
    connect(&updates, &UpdateChecker::availableChanged, this, &UpdateBanner::refresh);
    refresh();
}

UpdateBanner::~UpdateBanner() = default;

void UpdateBanner::refresh()
{
    const auto& release = UpdateChecker::shared().available();
    setVisible(release.has_value());
    if (!release)
        return;
    m_title->setText(QStringLiteral("Nueva versión ") + release->version);
    m_notes->setText(release->notes.isEmpty() ? QStringLiteral("Hay una actualización de OrbelPos. No se descarga sola.")
                                              : release->notes);
    m_whatsNew->setVisible(!release->notes.isEmpty());
    // Every notice can be dismissed, a mandatory one until the next start.
    m_later->setVisible(true);
}

void UpdateBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool dark = OrbelSurface::isDark(this);
    painter.fillRect(rect(), OrbelSurface::cardBackground(dark));
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     OrbelSurface::sectionCardBorder(dark));
}
