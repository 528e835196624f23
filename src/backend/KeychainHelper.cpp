/*
 * Text goes through the byte functions as UTF-8, and these call the shared SecretStore. Log lines
 * carry the key and the error, not the value.
 */
#include "KeychainHelper.h"

#include "BackendLogging.h"

#include "platform/SecretStore.h"

#include <QStringDecoder>

namespace KeychainHelper {

std::optional<QByteArray> readData(const QString& key)
{
    const platform::SecretStore::ReadResult result = platform::SecretStore::shared().read(key);
    if (result.failed() || result.damaged())
        qCWarning(lcBackend) << "secret store read failed for" << key << ":" << result.error;
    if (!result.found())
        return std::nullopt;
    return result.data;
}

std::optional<QString> read(const QString& key)
{
    const std::optional<QByteArray> data = readData(key);
    if (!data)
        return std::nullopt;
    // Stateless makes a character cut off at the end an error instead of input held for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*data);
    // Bytes that are not UTF-8 count as absent here, unlogged, though readData still returns them.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void saveData(const QByteArray& value, const QString& key, Accessibility)
{
    // Saving an empty value therefore cannot clear an item; that takes remove.
    if (value.isEmpty())
        return;
    QString error;
    if (!platform::SecretStore::shared().write(key, value, &error))
        qCWarning(lcBackend) << "secret store write failed for" << key << ":" << error;
}

void save(const QString& value, const QString& key, Accessibility accessible)
{
    saveData(value.toUtf8(), key, accessible);
}

bool remove(const QString& key)
{
    QString error;
    if (platform::SecretStore::shared().remove(key, &error))
        return true;
    // A failed save is only logged, but a failed removal also reaches the caller.
    qCWarning(lcBackend) << "secret store remove failed for" << key << ":" << error;
    return false;
}

} // namespace KeychainHelper
