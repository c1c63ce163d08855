#pragma once

#include <QRgb>

// Every colour the app draws with, in one place: the theme's colour roles and
// the named colours of the screens, the messages and the PDF invoice. QML
// reads them through the `Theme` singleton (ui/app/theme.h); C++ reads them
// here. Values are the published Material design palette (shade 500 unless
// the name says otherwise).
namespace kelmora::palette {

// Colour roles of the theme: seed deep purple, primary deep purple, secondary
// amber, tertiary green, and the error role of the scheme generated from the
// seed (tone 40 of the error palette).
inline constexpr QRgb primary = 0xFF673AB7;
inline constexpr QRgb onPrimary = 0xFFFFFFFF;
inline constexpr QRgb secondary = 0xFFFFC107;
inline constexpr QRgb onSecondary = 0xFF000000;
inline constexpr QRgb tertiary = 0xFF4CAF50;
inline constexpr QRgb onTertiary = 0xFFFFFFFF;
inline constexpr QRgb error = 0xFFBA1A1A;
inline constexpr QRgb onError = 0xFFFFFFFF;
// Cards, sheets and panels drawn in white.
inline constexpr QRgb surface = 0xFFFFFFFF;

// Named colours, as the screens call them ("in red", "in green", ...).
inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb red = 0xFFF44336;
inline constexpr QRgb lightRed = 0xFFE57373;  // red 300
inline constexpr QRgb darkRed = 0xFFC62828;   // red 800
inline constexpr QRgb green = 0xFF4CAF50;
inline constexpr QRgb blue = 0xFF2196F3;
inline constexpr QRgb orange = 0xFFFF9800;
inline constexpr QRgb purple = 0xFF9C27B0;
inline constexpr QRgb teal = 0xFF009688;
inline constexpr QRgb blueGrey = 0xFF607D8B;
inline constexpr QRgb grey = 0xFF9E9E9E;
inline constexpr QRgb grey200 = 0xFFEEEEEE;   // light grey panels
inline constexpr QRgb grey300 = 0xFFE0E0E0;   // thin borders, picture placeholders
inline constexpr QRgb grey600 = 0xFF757575;   // grey texts
inline constexpr QRgb grey700 = 0xFF616161;   // darker grey texts
// The transient message's default look.
inline constexpr QRgb messageDefault = 0xFF323232;

} // namespace kelmora::palette
