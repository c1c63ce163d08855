#pragma once

#include <QQuickImageProvider>

namespace kelmora {

// The app's own images, embedded under qrc:/Kelmora/assets/, for an Image
// source "image://assets/<path below assets/>":
//
//   Image { source: "image://assets/images/kelmorapos-logo.png" }
//
// The image is read in the format its file name ends with. An Image with a
// qrc: source has every image plugin installed on the system loaded and
// asked whether it can read the file before the built-in PNG reader gets
// it, which costs the first screen a few milliseconds.
class AssetImageProvider : public QQuickImageProvider
{
public:
    static constexpr const char *providerId = "assets";

    AssetImageProvider();

    // Reads the image at `id` ahead, at its own size, on any thread: the
    // next request for it at that size is answered with it. Returns it
    // (null when it is not an asset that can be read).
    static QImage preload(const QString &id);

    // A null image for a path outside the assets, one without a known
    // format ending, or one that cannot be read. A valid requested size
    // scales the image into it, keeping its aspect ratio.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace kelmora
