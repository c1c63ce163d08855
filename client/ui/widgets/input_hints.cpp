/*
 * Chooses the decimal hint once, at construction, so later locale changes don't alter it.
 */
#include "ui/widgets/input_hints.h"

#include <QLocale>

namespace kelmora {

InputHints::InputHints(QObject *parent)
    : QObject(parent),
      m_decimal(decimalHintsFor(qEnvironmentVariable("QT_IM_MODULE"), QLocale().decimalPoint()))
{
}

Qt::InputMethodHints InputHints::decimalHintsFor(const QString &inputMethodModule, const QString &decimalPoint)
{
    // With a decimal comma, even qtvirtualkeyboard gets ImhFormattedNumbersOnly.
    if (inputMethodModule == QLatin1String("qtvirtualkeyboard") && decimalPoint == QLatin1String("."))
        return Qt::ImhDigitsOnly;
    return Qt::ImhFormattedNumbersOnly;
}

} // namespace kelmora
