#pragma once

#include <QString>

#include <optional>

class QDateTime;
struct DeviceExamData;
struct DeviceSnapshot;

// Turns an examination record into a structured snapshot, stamping every
// field with its source, confidence and availability. Pure; any thread.
class DeviceSnapshotMapper {
public:
    DeviceSnapshotMapper() = delete;

    // Without `connected` the record is ignored and the disconnected
    // snapshot comes back.
    static DeviceSnapshot makeSnapshot(const std::optional<DeviceExamData>& exam, bool connected,
                                       const std::optional<QString>& connectedName, const QDateTime& timestamp);
};
