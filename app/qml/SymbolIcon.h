#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace tidbin {

// One of the vendored symbols (app/icons/<symbol>.svg), drawn in a colour or a gradient.
//
// The SVG's ink (currentColor) takes `color`, or, when `colors` holds two or more colours, a
// linear gradient of them from the top-leading to the bottom-trailing corner. Parts drawn in
// white are cut out. The symbol fills the item's square; its implicit size is 16. It is drawn
// once per change into a texture of the window's pixel density.
class SymbolIcon : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY colorsChanged)
    // The symbol's file could be read and drawn.
    Q_PROPERTY(bool valid READ isValid NOTIFY symbolChanged)

public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QVariantList colors() const { return colors_; }
    void setColors(const QVariantList& colors);
    bool isValid() const { return !svg_.isEmpty(); }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& next, const QRectF& previous) override;

signals:
    void symbolChanged();
    void colorChanged();
    void colorsChanged();

private:
    // The symbol in its ink at `pixels`, or a null image.
    QImage render(QSize pixels) const;

    QString symbol_;
    QByteArray svg_;
    QColor color_ = Qt::black;
    QVariantList colors_;
};

} // namespace tidbin
