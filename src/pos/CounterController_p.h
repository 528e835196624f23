#pragma once

// Helpers shared by the counter controller's source files.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

class QDateTime;

struct LocalContact;
struct POSCustomer;

namespace posdetail {

// Case- and accent-insensitive form of a text.
QString fold(const QString& text);
// Trims spaces and tabs only (line ends kept).
QString trimSpacesTabs(const QString& text);
// A quantity as the counter writes it: "%.0f" when whole, else "%.2f".
QString quantityText(double value);
// The walk-in test of a list entry.
bool isWalkIn(const POSCustomer& customer);
POSCustomer customerFrom(const LocalContact& contact);
// A server variation's stock at `locationId`, or at every location
// without one ("variation_location_details").
double stockAt(const QJsonObject& variation, std::optional<qint64> locationId);
// A stock less what unsent sales hold, never below 0; an unreadable one
// (NaN) stays unknown.
double stockLeft(double stock, double held);
// "yyyy-MM-dd HH:mm:ss", POSIX, local time.
QString saleDate(const QDateTime& moment);

template<typename T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace posdetail
