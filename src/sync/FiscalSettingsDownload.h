#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class SyncRunContext;

// The fiscal profile readers of the UI kit, handed in by the layer that owns
// them so that the sync engine needs no widget library. Any reader left
// unset behaves as "nothing found".
struct FiscalProfileHooks {
    using IdentityTypes = QList<QPair<QString, QString>>; // (code, label)

    std::function<std::optional<QString>(const QJsonObject& setting, const std::optional<QJsonObject>& active)> code;
    std::function<QStringList(const QJsonValue& value)> flattenStrings;
    std::function<std::optional<QString>(const QString& text)> detectCode;
    // (display name, identity document types) of a tax system code.
    std::function<QPair<QString, IdentityTypes>(const QString& code)> typesForCode;
    std::function<std::optional<bool>(const QJsonObject& business, const QJsonObject& posSettings)> parseInlineTax;
    std::function<std::optional<bool>(const QJsonObject& posSettings)> parseDisableOrderTax;
};

// Downloads the fiscal configuration and the business details once per
// structure download and writes this computer's fiscal settings. When the
// configuration request fails, the stored fiscal settings are kept (a
// passing network fault must not switch e-invoicing off).
class FiscalSettingsDownload
{
public:
    explicit FiscalSettingsDownload(SyncRunContext& engine);

    QCoro::Task<> persistFiscalFromServer(QString token);

    void setHooks(FiscalProfileHooks hooks) { m_hooks = std::move(hooks); }

private:
    // What a download writes: program settings and the account's keys.
    struct Writes {
        QVariantMap settings;
        QList<QPair<QString, QString>> keys;
    };
    // The switches and identity types as the UI kit stores them (settings and
    // the account's key/value table).
    static void storeEnableInlineTax(Writes& writes, bool value);
    static void storeDisableOrderTax(Writes& writes, bool value);
    static void storeTypes(Writes& writes, const FiscalProfileHooks::IdentityTypes& types);

    SyncRunContext& m_e;
    FiscalProfileHooks m_hooks;
};
