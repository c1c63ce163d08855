/*
 * Asks the image provider for the logo at several sizes and for paths it must refuse, and compares
 * both the image and the size it reports. Preloading is a static call while requests go to a
 * provider object, so a preloaded image is state held outside the provider until a matching
 * request takes it.
 */
#include "ui/widgets/asset_image_provider.h"

#include <QImage>
#include <QTest>

using kelmora::AssetImageProvider;

// The app's images by path below the assets folder, read in the format of
// their file name and scaled as an Image's sourceSize asks.
class TestAssetImageProvider : public QObject
{
    Q_OBJECT

private slots:
    void requestImage_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected"); // empty: no image

        const QString logo = "images/kelmorapos-logo.png";
        // A default QSize is invalid and stands for no size asked; the logo itself is 240 by 240.
        QTest::newRow("own size") << logo << QSize() << QSize(240, 240);
        // The image is fitted into the box with its proportions kept, so the smaller side decides:
        // 120 by 60 gives 60 by 60.
        QTest::newRow("into a box") << logo << QSize(120, 60) << QSize(60, 60);
        // A zero leaves that side open, and it follows from the other: width 96 gives 96 by 96 for
        // a square image.
        QTest::newRow("width only") << logo << QSize(96, 0) << QSize(96, 96);
        QTest::newRow("height only") << logo << QSize(0, 48) << QSize(48, 48);
        // A path is judged by where it ends up, not by whether it contains "..".
        QTest::newRow("a detour that stays inside") << "images/../images/kelmorapos-logo.png" << QSize()
                                                    << QSize(240, 240);
        QTest::newRow("missing") << "images/missing.png" << QSize() << QSize();
        QTest::newRow("outside the assets") << "../ui/app/MyApp.qml" << QSize() << QSize();
        QTest::newRow("up and out") << "images/../../ui/app/MyApp.qml" << QSize() << QSize();
        QTest::newRow("absolute") << "/etc/hostname" << QSize() << QSize();
        QTest::newRow("no format ending") << "images/kelmorapos-logo" << QSize() << QSize();
    }
    void requestImage()
    {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);

        AssetImageProvider provider;
        // A size that neither an image nor a default QSize has, so the later comparison proves
        // that the provider wrote to it.
        QSize size(-2, -2);
        const QImage image = provider.requestImage(id, &size, requested);
        if (expected.isEmpty()) {
            QVERIFY(image.isNull());
            return;
        }
        QCOMPARE(image.size(), expected);
        QCOMPARE(size, expected);
    }

    // A preloaded image answers the next request at its own size, once.
    void preloaded()
    {
        const QString logo = "images/kelmorapos-logo.png";
        AssetImageProvider provider;
        const QImage ahead = AssetImageProvider::preload(logo);
        QCOMPARE(ahead.size(), QSize(240, 240));
        QSize size;
        // A request for another size does not use up the preloaded image, as the next line still
        // receives it.
        QCOMPARE(provider.requestImage(logo, &size, QSize(120, 120)).size(), QSize(120, 120));
        // Equal cache keys mean the very same image data, so the file was not read a second time.
        QCOMPARE(provider.requestImage(logo, &size, QSize()).cacheKey(), ahead.cacheKey());
        QCOMPARE(size, QSize(240, 240));
        const QImage again = provider.requestImage(logo, &size, QSize());
        QCOMPARE(again.size(), QSize(240, 240));
        // A new key at the same size: the preloaded image was handed out once and let go, and this
        // one was loaded afresh.
        QVERIFY(again.cacheKey() != ahead.cacheKey());
        // Preloading keeps to the assets folder just as requests do.
        QVERIFY(AssetImageProvider::preload("../ui/app/MyApp.qml").isNull());
    }
};

QTEST_MAIN(TestAssetImageProvider)
#include "tst_asset_image_provider.moc"
