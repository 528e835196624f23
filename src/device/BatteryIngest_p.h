#pragma once

#include "device/PanicIPhoneBridge.h"

#include <QVariant>

// Battery data of any shape (lockdown battery domain, gas-gauge replies, tool
// output) into the battery fields of an examination. Keys are recognised by
// name. Pure; keeps no state.
namespace BatteryIngest {

// Walks a value: texts holding a property list are parsed and walked, maps
// and lists are walked, other pairs go to ingestPair.
void apply(const QVariant& value, PanicIPhoneBridge::Exam& exam);
void ingestPair(const QString& key, const QVariant& value, PanicIPhoneBridge::Exam& exam);
// Completes health (from capacities, else estimated from cycles) and sets the
// "battery" flag.
void finalize(PanicIPhoneBridge::Exam& exam);

} // namespace BatteryIngest
