/*
 * Picks the data folder, KELMORA_DATA_DIR before the platform's own, creates it with its missing
 * parents and returns its absolute path.
 */
#include "platform/app_data_location.h"

#include <QDir>
#include <QStandardPaths>

namespace kelmora::platform {

QString appDataFolder()
{
    QString folder = qEnvironmentVariable("KELMORA_DATA_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    return QDir(folder).absolutePath();
}

} // namespace kelmora::platform
