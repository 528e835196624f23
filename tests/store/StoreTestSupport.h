#pragma once

#include <QByteArray>
#include <QString>

// Helpers for the store tests: every test process uses the file secret
// store (forced before main, so child processes inherit it too).
namespace storetest {

QString dataDir();               // the store folder of this test's home
QString pathOf(const QString& name);
QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);
int modeOf(const QString& path); // POSIX permission bits

} // namespace storetest
