#include "StoreUnavailableView.h"

#include "RootController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

StoreUnavailableView::StoreUnavailableView(RootController& root, QWidget* parent)
    : QWidget(parent)
    , m_root(root)
{
    setObjectName(QStringLiteral("storeUnavailableView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->addStretch(1);

    auto* title = new QLabel(QStringLiteral("No se puede abrir la base de datos de esta cuenta"), this);
    title->setObjectName(QStringLiteral("storeUnavailableTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);

    m_reason = new QLabel(root.storeError(), this);
    m_reason->setObjectName(QStringLiteral("storeErrorLabel"));
    m_reason->setAlignment(Qt::AlignCenter);
    m_reason->setWordWrap(true);
    m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_reason);

    m_retry = new QPushButton(QStringLiteral("Reintentar"), this);
    m_retry->setObjectName(QStringLiteral("retryStoreButton"));
    m_retry->setDefault(true);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
    layout->addStretch(2);

    connect(m_retry, &QPushButton::clicked, this, &StoreUnavailableView::retry);
}

void StoreUnavailableView::retry()
{
    m_retry->setEnabled(false);
    m_retry->setText(QStringLiteral("Abriendo…"));
    QPointer<StoreUnavailableView> self(this);
    // The root replaces this page once the database opens; otherwise the
    // page stays with the new reason.
    m_root.retryStore().then([self] {
        if (!self)
            return;
        self->m_reason->setText(self->m_root.storeError());
        self->m_retry->setText(QStringLiteral("Reintentar"));
        self->m_retry->setEnabled(true);
    });
}
