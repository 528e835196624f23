#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The program's few secrets (saved sign-in, bearer token, vault key) in the
// platform Secret Store, under the program's one service. Reads give absent
// for a missing item and, after logging, for a failed read; saves of empty
// values are ignored so that an earlier item stays. Thread-safe.
namespace KeychainHelper {

// Kept for the callers' wording; the Secret Store protects every item alike
// (only this user, only this computer).
enum class Accessibility { whenUnlockedThisDeviceOnly };

std::optional<QString> read(const QString& key);
std::optional<QByteArray> readData(const QString& key);
void save(const QString& value, const QString& key,
          Accessibility accessible = Accessibility::whenUnlockedThisDeviceOnly);
void saveData(const QByteArray& value, const QString& key,
              Accessibility accessible = Accessibility::whenUnlockedThisDeviceOnly);
// Removes an item (the session's token at sign-out); true when it is gone.
bool remove(const QString& key);

} // namespace KeychainHelper
