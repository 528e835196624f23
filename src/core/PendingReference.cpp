#include "core/PendingReference.h"

namespace PendingReference {

QString of(qint64 temporaryId)
{
    if (temporaryId >= 0)
        return {};
    // The magnitude is taken after the remainder, so the most negative id
    // cannot overflow.
    return QStringLiteral("OFF-") + QString::number(-(temporaryId % 1000000));
}

} // namespace PendingReference
