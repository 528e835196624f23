#pragma once

#include "photos/MobilePhotoBridge.h"
#include "support/FakeBackend.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

namespace photostest {

// A signed-in account's store (a fresh attachment table per test) and a
// bridge of the test's own, serving on 127.0.0.1.
class PhotosFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the session and waits for its address.
    void startSession(const QString& session = QStringLiteral("sesion-1"),
                      const QString& entity = QStringLiteral("purchase"), bool documents = true);
    quint16 port() const;
    QByteArray uploadPath() const;

    // Sends the bytes on a fresh connection and returns everything the bridge
    // answered before it closed.
    QByteArray exchange(const QByteArray& request);
    // A raw upload request as the phone's page sends it.
    QByteArray rawUpload(const QByteArray& body, const QByteArray& fileName = "foto.png") const;

    static QByteArray png(int width = 40, int height = 20, QColor color = Qt::red);
    static QByteArray jpegWithOrientation(int width, int height, quint16 orientation);
    // A PDF of one empty page `width` by `height` points.
    static QByteArray pdfPage(int width, int height);

    int count(const QString& sql, const QVariantList& binds = {}) const;
    QString text(const QString& sql, const QVariantList& binds = {}) const;
    void run(const QString& sql, const QVariantList& binds = {}) const;
    // Files under MobilePhotos, all sessions.
    static int storedFiles();

    orbel::test::FakeBackend server;
    std::unique_ptr<MobilePhotoBridge> bridge;
};

} // namespace photostest
