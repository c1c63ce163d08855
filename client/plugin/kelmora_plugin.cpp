// The plugin of the QML module "Kelmora". Besides registering the module's
// types, it hands every engine that imports the module the app's image
// provider, and has the items' accessibility report their enabled state.

#include "ui/widgets/accessible_enabled_state.h"
#include "ui/widgets/asset_image_provider.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

extern void qml_register_types_Kelmora();
Q_GHS_KEEP_REFERENCE(qml_register_types_Kelmora)

class KelmoraPlugin : public QQmlEngineExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

public:
    explicit KelmoraPlugin(QObject *parent = nullptr) : QQmlEngineExtensionPlugin(parent)
    {
        volatile auto registration = &qml_register_types_Kelmora;
        Q_UNUSED(registration)
    }

    void initializeEngine(QQmlEngine *engine, const char *uri) override
    {
        Q_UNUSED(uri)
        kelmora::installAccessibleEnabledState();
        const QString id = QString::fromLatin1(kelmora::AssetImageProvider::providerId);
        if (!engine->imageProvider(id))
            engine->addImageProvider(id, new kelmora::AssetImageProvider);
    }
};

#include "kelmora_plugin.moc"
