/*
 * Draws an SVG symbol as a tinted texture. setSymbol() keeps the file's bytes, and each setter
 * that changes something asks for a repaint with update(); the scene graph then calls
 * updatePaintNode(), which has render() make a new image and uploads it. render() works in two
 * layers: the SVG becomes an alpha mask, and the colour or gradient is then cut to that mask.
 */
#include "app/qml/SymbolIcon.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSvgRenderer>

namespace tidbin {

namespace {

// The symbol's SVG with its ink in black, so that it can serve as a mask.
QByteArray loadSymbol(const QString& symbol) {
    QFile file(QStringLiteral(":/icons/%1.svg").arg(symbol));
    if (symbol.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().replace("currentColor", "#000000");
}

// Black ink keeps its coverage, white becomes a hole; grey edges between the two fade.
void inkToAlpha(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            // Skips clear pixels, which would also divide by zero below.
            if (alpha == 0) continue;
            // Premultiplied: the grey level is colour / alpha.
            const int lightness = qGray(pixel) * 255 / alpha;
            // Opaque black keeps 255 and opaque white drops to 0; an opaque grey of 128 keeps 127.
            // An edge pixel of black at alpha 128 stays at 128.
            const int kept = alpha * (255 - qMin(lightness, 255)) / 255;
            line[x] = qRgba(0, 0, 0, kept);
        }
    }
}

} // namespace

SymbolIcon::SymbolIcon(QQuickItem* parent)
    : QQuickItem(parent) {
    // Without this flag the scene graph does not call updatePaintNode() for the item.
    setFlag(ItemHasContents);
    setImplicitSize(16, 16);
}

void SymbolIcon::geometryChange(const QRectF& next, const QRectF& previous) {
    QQuickItem::geometryChange(next, previous);
    if (next.size() != previous.size()) update();
}

void SymbolIcon::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    // Loaded before the signal, because `valid` is read from svg_ and announces its change through
    // symbolChanged too.
    svg_ = loadSymbol(symbol);
    emit symbolChanged();
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void SymbolIcon::setColors(const QVariantList& colors) {
    if (colors == colors_) return;
    colors_ = colors;
    emit colorsChanged();
    update();
}

QImage SymbolIcon::render(QSize pixels) const {
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(svg_);
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&maskPainter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    inkToAlpha(mask);

    QImage ink(pixels, QImage::Format_ARGB32_Premultiplied);
    QPainter inkPainter(&ink);
    // Colours are spread evenly, three of them at 0, 0.5 and 1. A single one has no span to divide
    // by, so it is a plain fill below, in place of color_.
    if (colors_.size() >= 2) {
        QLinearGradient gradient(0, 0, pixels.width(), pixels.height());
        for (qsizetype i = 0; i < colors_.size(); ++i)
            gradient.setColorAt(qreal(i) / qreal(colors_.size() - 1), colors_[i].value<QColor>());
        inkPainter.fillRect(ink.rect(), gradient);
    } else {
        inkPainter.fillRect(ink.rect(), colors_.size() == 1 ? colors_[0].value<QColor>() : color_);
    }
    // DestinationIn keeps the ink already painted and scales it by the mask's alpha.
    inkPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    inkPainter.drawImage(0, 0, mask);
    return ink;
}

// Runs on the scene graph's thread while the main thread waits, so the properties hold still.
QSGNode* SymbolIcon::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    const qreal side = qMin(width(), height());
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels = (QSizeF(side, side) * ratio).toSize();
    // With nothing to draw, the old node has to be deleted here, since returning null only takes
    // it out of the scene.
    if (svg_.isEmpty() || !window() || pixels.isEmpty()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // Each repaint sets a new texture; owning it makes the node delete the one it replaces.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(window()->createTextureFromImage(render(pixels)));
    // Centres the square: an item of 40 by 16 draws 16 by 16 at x 12.
    node->setRect(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    return node;
}

} // namespace tidbin
