#include "RepairSheetEdit.h"

#include "JSONValue.h"

#include <QJsonValue>

#include <utility>

namespace RepairSheetEdit {

QJsonObject over(const QJsonObject& sheet, const QJsonObject& opened, const QJsonObject& form, QStringList* changed)
{
    QJsonObject body = sheet;
    // A choice taken away (no brand) is sent as none.
    const QStringList written = JSONValue::writeChanges(body, opened, form, QJsonValue());
    for (const QString& key : written) {
        // The object shown for a changed choice is the former one's.
        const std::pair<const char*, const char*> shown[] = {
            {"brand_id", "brand"}, {"device_id", "device"}, {"device_model_id", "device_model"}, {"service_staff", "technician"}};
        for (const auto& [id, object] : shown) {
            if (key == QLatin1String(id))
                body.remove(QLatin1String(object));
        }
    }
    body.insert(QStringLiteral("update_note"), updateNote());
    if (changed)
        *changed = written;
    return body;
}

QString updateNote()
{
    return QStringLiteral("Actualizado desde OrbelPos");
}

} // namespace RepairSheetEdit
