#pragma once

#include <QImage>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// References to files uploaded to the business system (absolute address,
// address without scheme, rooted path, bare name, or a local path of a photo
// not yet uploaded) turned into candidate addresses, and the picture fetched
// from the first candidate that answers with a real image.
namespace PublicFile {

// Where the paired server is and the session's token. Set by the program
// once the backend is up; until then the server is unknown (relative
// references give no candidates) and no token is sent.
void setServerProvider(std::function<QUrl()> baseURL);
void setTokenProvider(std::function<std::optional<QString>()> token);
QUrl serverBaseURL();
// Which local files may be shown: the program's own photos not yet
// uploaded (the program installs the check). A reference that names a
// local file, as a path or a "file:" address, is read only when the check
// says yes, asked before the file is looked at (it decides by the name
// first); without one no local file is read.
void setLocalPhotoCheck(std::function<bool(const QString& path)> check);

// The ordered candidate addresses, without duplicates (possibly none).
QStringList candidates(const std::optional<QString>& reference);
QStringList candidates(const std::optional<QString>& reference, const QUrl& base);

// Whether a request to `url` may carry the bearer token: only to the paired
// server's origin (scheme, host, port), and over https unless the server is
// on this machine.
bool mayCarryToken(const QUrl& url, const QUrl& serverBase);

// Loads the picture of a reference: a local photo of the program's own as
// is (not cached, decoded off the main thread), then each http(s) candidate
// in order, from the memory cache or fetched. Web pages, bodies under 32
// bytes, non-images and pictures one pixel wide are skipped. Other local
// files are never read. Never throws; main thread.
// The destruction of `cancelWith` (a picture widget that goes) ends the load
// with no picture on the next pass of the event loop.
QCoro::Task<std::optional<QImage>> loadImage(std::optional<QString> reference, const QObject* cancelWith = nullptr);

// Test hook: the loads (loadImage, fetchPlain) under way. A test that leaves
// one in flight leaves its coroutines suspended for good when the program exits.
int loadsUnderWay();
// Test hook: replaces the size limit of a fetched picture
// (NetworkAccess::pictureReplyLimit), so a test can show a reply that never
// ends cut at its limit in a few megabytes; std::nullopt restores it.
void setPictureLimitOverride(std::optional<qint64> bytes);

// One GET of `url` decoded as a picture: no token, no page or size tests
// beyond the cache's (the product picture's plain fetch). Main thread.
QCoro::Task<std::optional<QImage>> fetchPlain(QUrl url);

} // namespace PublicFile
