// corvane-icon: writes the program's icon, the skin's emblem of the edition
// that the installed define.ecf selects, into a hicolor icon theme folder:
//
//   corvane-icon OUTDIR   ->  OUTDIR/scalable/apps/corvane-utility.svg
//                             OUTDIR/<n>x<n>/apps/corvane-utility.png
//
// Run at build time with QT_QPA_PLATFORM=offscreen; it needs no display.

#include "skin/skin.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

constexpr int kDisplayMode = 0; // the installed define.ecf's display mode
const QString kName = QStringLiteral("corvane-utility");

bool writeSvg(const QString& folder) {
    QSvgGenerator svg;
    svg.setFileName(folder + QLatin1Char('/') + kName + QStringLiteral(".svg"));
    svg.setSize(QSize(64, 64));
    svg.setViewBox(QRect(0, 0, 64, 64));
    svg.setTitle(QStringLiteral("Corvane Utility"));
    QPainter p;
    if (!p.begin(&svg)) {
        return false;
    }
    corvane::Skin::forDisplayMode(kDisplayMode).paintEmblem(p, QRectF(0, 0, 64, 64));
    return p.end();
}

bool writePng(const QString& folder, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    corvane::Skin::forDisplayMode(kDisplayMode).paintEmblem(p, QRectF(0, 0, size, size));
    p.end();
    return image.save(folder + QLatin1Char('/') + kName + QStringLiteral(".png"), "PNG");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane-icon OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString scalable = out + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(scalable) || !writeSvg(scalable)) {
        std::fprintf(stderr, "corvane-icon: cannot write the SVG icon\n");
        return 1;
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = out + QStringLiteral("/%1x%1/apps").arg(size);
        if (!QDir().mkpath(folder) || !writePng(folder, size)) {
            std::fprintf(stderr, "corvane-icon: cannot write the %dx%d icon\n", size, size);
            return 1;
        }
    }
    return 0;
}
