/*
 * Tests the path in QFile's ":/" form, then prefixes "qrc" to make the URL.
 */
#include "ui/screens/home/main_screens.h"

#include <QFile>

namespace kelmora::mainScreens {

QString urlOf(const char *path)
{
    const QString file = QStringLiteral(":/Kelmora/") + QLatin1String(path);
    return QFile::exists(file) ? QStringLiteral("qrc") + file : QString();
}

} // namespace kelmora::mainScreens
