/*
 * Hands the process's arguments to runApplication and exits with its result.
 */
#include "ui/app/application.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KelmoraPlugin)

int main(int argc, char *argv[])
{
    return kelmora::runApplication(argc, argv);
}
