// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QString>

// The screens' colours and shared style sheets, named once. Widgets read them
// from here; no screen spells a colour of its own.
namespace Theme {
// Material-style palette.
inline constexpr QColor primary{0x21, 0x96, 0xF3};        // blue 500: default actions, accents
inline constexpr QColor primaryHover{0x1E, 0x88, 0xE5};   // blue 600
inline constexpr QColor primaryPressed{0x19, 0x76, 0xD2}; // blue 700
inline constexpr QColor warning{0xFF, 0x98, 0x00};        // orange 500
inline constexpr QColor warningPressed{0xF5, 0x7C, 0x00}; // orange 700
inline constexpr QColor warningSurface{0xFF, 0xF3, 0xE0}; // orange 50
inline constexpr QColor warningText{0xBF, 0x36, 0x0C};    // deep orange 900
inline constexpr QColor success{0x4C, 0xAF, 0x50};        // green 500
inline constexpr QColor successPressed{0x38, 0x8E, 0x3C}; // green 700
inline constexpr QColor successText{0x43, 0xA0, 0x47};    // green 600
inline constexpr QColor danger{0xF4, 0x43, 0x36};         // red 500
inline constexpr QColor dangerPressed{0xD3, 0x2F, 0x2F};  // red 700: also destructive actions
inline constexpr QColor textStrong{0x21, 0x21, 0x21};     // grey 900
inline constexpr QColor textDark{0x42, 0x42, 0x42};       // grey 800
inline constexpr QColor textMedium{0x61, 0x61, 0x61};     // grey 700
inline constexpr QColor textMuted{0x75, 0x75, 0x75};      // grey 600
inline constexpr QColor iconMuted{0x9E, 0x9E, 0x9E};      // grey 500
inline constexpr QColor border{0xBD, 0xBD, 0xBD};         // grey 400
inline constexpr QColor divider{0xE0, 0xE0, 0xE0};        // grey 300
inline constexpr QColor surfaceMuted{0xF5, 0xF5, 0xF5};   // grey 100
inline constexpr QColor panel{0xFA, 0xFA, 0xFA};          // grey 50

// Corner radii, in logical pixels.
inline constexpr int pillRadius = 20;
inline constexpr int cardRadius = 16;
inline constexpr int panelButtonRadius = 10;

// "#RRGGBB", or "rgba(r, g, b, a)" when the colour is not opaque.
QString css(const QColor &color);
// The colour with the given opacity (0…1).
QColor withAlpha(QColor color, double opacity);

// One style sheet for every dialog action button; the button's "actionKind"
// property ("default", "destructive" or "normal") picks its look.
QString actionStyleSheet();
// One style sheet for the operation panel's buttons; the "panelKind" property
// ("add", "clear", "configure", "erase") picks the colour.
QString panelButtonStyleSheet();
} // namespace Theme
