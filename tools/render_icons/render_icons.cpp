// SPDX-License-Identifier: MIT
// Renders the screens' line icons from SVG into masks at build time:
//   joulix_render_icons OUT_DIR SIZES ICON.svg...
// SIZES is a comma-separated list of pixel sizes. Each icon becomes
// OUT_DIR/<name>@<px>.mask for every size: px × px pixels, row by row, two
// bytes each: how white the pixel is (the icon's own colour, "currentColor",
// is black; any white of its own stays white) and its opacity. The program
// tints the black at run time and needs no SVG renderer, nor any image
// decoder: reading a PNG would load every image plugin at start-up.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: joulix_render_icons OUT_DIR SIZES ICON.svg...\n");
        return 2;
    }
    const QDir out(args[1]);
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "joulix_render_icons: cannot create %s\n", qPrintable(args[1]));
        return 1;
    }
    QList<int> sizes;
    for (const QString &text : args[2].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size <= 0 || size > 1024) {
            std::fprintf(stderr, "joulix_render_icons: bad size \"%s\"\n", qPrintable(text));
            return 2;
        }
        sizes << size;
    }
    for (qsizetype i = 3; i < args.size(); ++i) {
        QFile file(args[i]);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "joulix_render_icons: cannot read %s\n", qPrintable(args[i]));
            return 1;
        }
        QByteArray svg = file.readAll();
        svg.replace("currentColor", "#000000");
        QSvgRenderer renderer(svg);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "joulix_render_icons: %s is not a valid SVG\n", qPrintable(args[i]));
            return 1;
        }
        const QString name = QFileInfo(args[i]).completeBaseName();
        for (const int size : sizes) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                renderer.render(&painter, QRectF(0, 0, size, size));
            }
            const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
            QByteArray mask;
            mask.reserve(size * size * 2);
            for (int y = 0; y < size; ++y) {
                const auto *row = reinterpret_cast<const QRgb *>(straight.constScanLine(y));
                for (int x = 0; x < size; ++x) {
                    mask.append(char(qRed(row[x])));
                    mask.append(char(qAlpha(row[x])));
                }
            }
            const QString target = out.filePath(QStringLiteral("%1@%2.mask").arg(name).arg(size));
            QFile maskFile(target);
            if (!maskFile.open(QIODevice::WriteOnly) || maskFile.write(mask) != mask.size() || !maskFile.flush()) {
                std::fprintf(stderr, "joulix_render_icons: cannot write %s\n", qPrintable(target));
                return 1;
            }
        }
    }
    return 0;
}
