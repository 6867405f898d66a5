// Leaks on purpose, for the asan preset's check that its leak suppressions hide only Qt's own
// leaks: a Qt Quick window shows an image (the path whose leak in Qt is suppressed) while
// this program leaks memory of its own from a QML call, a timer and a painted item, and an
// image it painted with the raster engine. LeakSanitizer must report every one of them;
// expect-leaks.sh checks that it does.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Each leak is a block of its own size, allocated in a function of its own name, with no
// pointer to it kept anywhere.
[[gnu::noinline]] void leakBlock(std::size_t size) {
    auto* block = new char[size];
    std::memset(block, 1, size);
}

[[gnu::noinline]] void leakFromQmlCall() {
    leakBlock(1001);
}
[[gnu::noinline]] void leakFromTimer() {
    leakBlock(1002);
}
[[gnu::noinline]] void leakFromPaint() {
    leakBlock(1003);
}

// An image drawn with the raster engine, as the suppressed textures' images are.
[[gnu::noinline]] void leakPaintedImage() {
    auto* image = new QImage(40, 40, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawEllipse(QRectF(4, 4, 32, 32));
}

class LeakyItem : public QQuickPaintedItem {
    Q_OBJECT

public:
    bool painted = false;

    void paint(QPainter* painter) override {
        if (!painted) leakFromPaint();
        painted = true;
        painter->fillRect(QRectF(0, 0, width(), height()), Qt::gray);
    }
};

class Leaks : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void fromQml() { leakFromQmlCall(); }
};

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString picture = dir.filePath("picture.png");
    QImage(64, 64, QImage::Format_ARGB32).save(picture);

    qmlRegisterType<LeakyItem>("LeakCheck", 1, 0, "LeakyItem");
    QQmlEngine engine;
    Leaks leaks;
    engine.rootContext()->setContextProperty("leaks", &leaks);
    engine.rootContext()->setContextProperty("picture", QUrl::fromLocalFile(picture));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import LeakCheck
        Window {
            width: 200; height: 100; visible: true
            property alias image: image
            property alias item: item
            Image { id: image; source: picture }
            LeakyItem { id: item; x: 100; width: 50; height: 50 }
            Component.onCompleted: leaks.fromQml()
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    auto* item = window->property("item").value<LeakyItem*>();
    auto* image = window->property("image").value<QObject*>();

    // Once the image and the painted item are on screen, leak from a timer and stop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!item->painted || image->property("status").toInt() != 1 /* Image.Ready */) return;
        poll.stop();
        QTimer::singleShot(0, &app, [&] {
            leakFromTimer();
            leakPaintedImage();
            app.quit();
        });
    });
    poll.start(20);
    QTimer::singleShot(30000, &app, [&] { app.exit(3); });
    return app.exec();
}

#include "LeakCheck.moc"
