#include "ui/widgets/asset_image_provider.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>

namespace kelmora {

namespace {

// The size an image of `full` pixels is read at for an Image's sourceSize:
// invalid for its own size. A dimension of 0 or less follows the other one.
QSize scaledSize(const QSize &full, const QSize &requested)
{
    if (full.isEmpty() || (requested.width() <= 0 && requested.height() <= 0))
        return {};
    if (requested.width() > 0 && requested.height() > 0)
        return full.scaled(requested, Qt::KeepAspectRatio);
    if (requested.width() > 0)
        return {requested.width(), qMax(1, qRound(qreal(full.height()) * requested.width() / full.width()))};
    return {qMax(1, qRound(qreal(full.width()) * requested.height() / full.height())), requested.height()};
}

// Reads the asset at `id` for `requested`; null when it is not one.
QImage readAsset(const QString &id, const QSize &requested)
{
    // Only what lies below the assets folder: no "..", no absolute path.
    const QString relative = QDir::cleanPath(id);
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../"))) {
        return {};
    }
    const QByteArray format = QFileInfo(relative).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return {};

    QImageReader reader(QStringLiteral(":/Kelmora/assets/") + relative, format);
    reader.setAutoDetectImageFormat(false);
    const QSize scaled = scaledSize(reader.size(), requested);
    if (scaled.isValid())
        reader.setScaledSize(scaled);
    return reader.read();
}

// Images read ahead by preload(), each until its first request.
struct Preloaded
{
    QMutex mutex;
    QHash<QString, QImage> images;
};

Preloaded &preloaded()
{
    static Preloaded instance;
    return instance;
}

} // namespace

AssetImageProvider::AssetImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage AssetImageProvider::preload(const QString &id)
{
    QImage image = readAsset(id, QSize());
    if (!image.isNull()) {
        QMutexLocker lock(&preloaded().mutex);
        preloaded().images.insert(id, image);
    }
    return image;
}

QImage AssetImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image;
    if (requestedSize.width() <= 0 && requestedSize.height() <= 0) {
        QMutexLocker lock(&preloaded().mutex);
        image = preloaded().images.take(id);
    }
    if (image.isNull())
        image = readAsset(id, requestedSize);
    if (size)
        *size = image.size();
    return image;
}

} // namespace kelmora
