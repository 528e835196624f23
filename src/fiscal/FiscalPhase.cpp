/*
 * Turns a fiscal document's status text into one of four phases, then gives each phase its label,
 * symbol and colour. The caller says whether the document is in process, and the drawing functions
 * look only at the resulting phase. Two separate tests read the raw status instead, and nothing
 * here keeps state.
 */
#include "FiscalPhase.h"

#include "ui/OrbelSurface.h"

namespace FiscalPhases {

FiscalPhase of(const QString& status, bool waiting)
{
    const QString lower = status.toLower();
    if (lower == u"authorized")
        return FiscalPhase::authorized;
    if (lower == u"failed" || lower == u"rejected")
        return FiscalPhase::rejected;
    // The flag counts only for statuses not settled above: "queued" gives waiting when it is true
    // and retry when false, as does an empty or unknown status.
    return waiting ? FiscalPhase::waiting : FiscalPhase::retry;
}

QString label(FiscalPhase phase)
{
    switch (phase) {
    case FiscalPhase::waiting:
        return QStringLiteral("En proceso");
    case FiscalPhase::authorized:
        return QStringLiteral("Autorizado");
    case FiscalPhase::rejected:
        return QStringLiteral("Rechazado");
    case FiscalPhase::retry:
        break;
    }
    return QStringLiteral("Reintento");
}

QString symbol(FiscalPhase phase)
{
    switch (phase) {
    case FiscalPhase::waiting:
        return QString();
    case FiscalPhase::authorized:
        return QStringLiteral("checkmark.seal.fill");
    case FiscalPhase::rejected:
        return QStringLiteral("xmark.octagon.fill");
    case FiscalPhase::retry:
        break;
    }
    return QStringLiteral("arrow.clockwise.circle.fill");
}

QColor tint(FiscalPhase phase)
{
    switch (phase) {
    case FiscalPhase::waiting:
        return OrbelSurface::accent();
    case FiscalPhase::authorized:
        return QColor::fromRgbF(0.16f, 0.62f, 0.38f);
    case FiscalPhase::rejected:
        return QColor::fromRgbF(0.82f, 0.22f, 0.24f);
    case FiscalPhase::retry:
        break;
    }
    // The desktop's standard orange.
    return QColor(255, 149, 0);
}

bool isWaitingStatus(const QString& status)
{
    return status == u"queued" || status == u"pending" || status == u"sent" || status == u"processing"
           || status == u"offline";
}

bool isRetryableStatus(const QString& status)
{
    // "queued", "offline" and "pending" are in the waiting set too, while "sent" and "processing"
    // are not here: those wait without being retryable.
    return status == u"failed" || status == u"rejected" || status == u"queued" || status == u"offline"
           || status == u"pending";
}

} // namespace FiscalPhases
