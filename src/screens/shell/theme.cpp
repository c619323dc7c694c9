// SPDX-License-Identifier: MIT
#include "screens/shell/theme.h"

namespace Theme {
// Turns colours into style sheet text and builds the two shared button sheets from it. Both
// builders send their colours through css(), and withAlpha() supplies the tinted copies: primary
// gives "#2196F3", and at 0.08 opacity "rgba(33, 150, 243, 0.08)". Each sheet holds the rules for
// all its kinds and selects by a dynamic property. Qt does not restyle a widget when such a
// property changes, so set it before the sheet is applied or polish the button again.
QString css(const QColor &color) {
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb).toUpper();
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'g', 3));
}

// The colour is taken by value, so tinting a palette constant leaves the constant as it was.
QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// The disabled rules repeat the actionKind selector because a plain QPushButton:disabled is less
// specific than the hover and pressed rules. Standing last, they win over those at equal
// specificity.
QString actionStyleSheet() {
    // The first arg() call fills the nine lowest markers, %1 to %9. Qt reads %10 as ten, not as %1
    // and a zero, so %10 and %11 are left for the second call. A new colour has to keep markers
    // and arguments in step.
    return QStringLiteral(
               "QPushButton { border: none; border-radius: %1px; font-weight: 600; background: transparent; }"
               "QPushButton[actionKind=\"default\"] { background: %2; color: white; padding: 8px 22px; }"
               "QPushButton[actionKind=\"default\"]:hover { background: %3; }"
               "QPushButton[actionKind=\"default\"]:pressed { background: %4; }"
               "QPushButton[actionKind=\"destructive\"] { color: %5; padding: 8px 18px; }"
               "QPushButton[actionKind=\"destructive\"]:hover { background: %6; }"
               "QPushButton[actionKind=\"destructive\"]:pressed { background: %7; }"
               "QPushButton[actionKind=\"normal\"] { color: %4; padding: 8px 18px; }"
               "QPushButton[actionKind=\"normal\"]:hover { background: %8; }"
               "QPushButton[actionKind=\"normal\"]:pressed { background: %9; }"
               // Off: grey text, and a default action loses its fill, so
               // that it no longer looks like the thing to press.
               "QPushButton:disabled { color: %10; }"
               "QPushButton[actionKind=\"default\"]:disabled { background: %11; color: %10; }"
               "QPushButton[actionKind=\"destructive\"]:disabled, QPushButton[actionKind=\"normal\"]:disabled"
               " { color: %10; background: transparent; }")
        .arg(QString::number(pillRadius), css(primary), css(primaryHover), css(primaryPressed), css(dangerPressed),
             css(withAlpha(dangerPressed, 0.08)), css(withAlpha(dangerPressed, 0.16)), css(withAlpha(primary, 0.08)),
             css(withAlpha(primary, 0.16)))
        .arg(css(withAlpha(textMuted, 0.6)), css(withAlpha(textMuted, 0.14)));
}

QString panelButtonStyleSheet() {
    QString sheet = QStringLiteral("QPushButton { color: white; border: none; border-radius: %1px;"
                                   " font-weight: 600; padding: 0 12px; }")
                        .arg(panelButtonRadius);
    // Each row pairs a panelKind value with its resting colour and a darker one that serves for
    // both hover and pressed.
    const struct {
        const char *kind;
        QColor color;
        QColor pressed;
    } kinds[] = {{"add", primary, primaryPressed},
                 {"clear", warning, warningPressed},
                 {"configure", success, successPressed},
                 {"erase", danger, dangerPressed}};
    for (const auto &k : kinds) {
        const QString selector = QStringLiteral("QPushButton[panelKind=\"%1\"]").arg(QLatin1String(k.kind));
        // For "add" the background is #2196F3, and #1976D2 under the pointer or pressed. The extra
        // top padding nudges the caption down while the button is held.
        sheet += QStringLiteral("%1 { background: %2; }"
                                "%1:hover { background: %3; }"
                                "%1:pressed { background: %3; padding-top: 2px; }")
                     .arg(selector, css(k.color), css(k.pressed));
    }
    // Last, so that it wins over each kind's colour.
    sheet += QStringLiteral("QPushButton:disabled { background: %1; color: %2; }")
                 .arg(css(divider), css(textMuted));
    return sheet;
}
} // namespace Theme
