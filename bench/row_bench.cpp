// The heap that one row of the panel's list takes, and each kind of item it is made of: 40 of
// each are made in a window and drawn, and the growth of glibc's in-use bytes is divided by
// 40. A closed panel's memory depends on how much its shown rows took.
//
// usage: tidbin-row-bench ['QML ITEM'...]   (offscreen unless QT_QPA_PLATFORM says otherwise)
// Without arguments, the row and its parts; each argument is an item's QML, made with the
// Tidbin module, QtQuick, QtQuick.Controls and QtQuick.Layouts imported.

#include "app/qml/Module.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <malloc.h>

Q_IMPORT_QML_PLUGIN(TidbinPlugin)

namespace {

constexpr int copies = 40;

// Kilobytes of heap a copy of `item` takes once made and drawn in `window`; negative when
// it cannot be made.
double kilobytesOf(QQmlEngine& engine, QQuickWindow& window, const QByteArray& item) {
    const QByteArray source = "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\n"
                              "import Tidbin\nColumn { property int n: 0\nRepeater { model: n\n" +
                              item + "\n} }\n";
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("file:///row-bench.qml")));
    std::unique_ptr<QObject> object(component.create());
    auto* column = qobject_cast<QQuickItem*>(object.get());
    if (!column) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
    }
    column->setParentItem(window.contentItem());
    // One made and dropped first: the types are compiled and cached before counting.
    column->setProperty("n", 1);
    QTest::qWait(100);
    column->setProperty("n", 0);
    QTest::qWait(100);
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    column->setProperty("n", copies);
    QTest::qWait(300);
    const size_t after = mallinfo2().uordblks;
    return double(after - before) / copies / 1024;
}

} // namespace

int main(int argc, char** argv) {
    tidbin::qml::setUp();
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    tidbin::qml::addImportPath(engine);
    QQuickWindow window;
    window.resize(400, 3000);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;

    QList<QByteArray> items;
    for (int i = 1; i < argc; ++i) items << argv[i];
    if (items.isEmpty())
        items = {
            R"(ProjectRow { name: "project" + index; displayPath: "~/code/project";
                folderPath: "/code/project/node_modules"; projectPath: "/code/project";
                lastUsed: new Date(); hasSize: true; size: 1000; isSelected: false;
                isDeleting: false; folderName: "node_modules"; kindName: "" })",
            "CheckMark {}",
            R"(IconButton { symbol: "folder"; tip: "Show" })",
            R"(TextLabel { text: "project" })",
            "BusyIndicator { running: false; width: 12; height: 12 }",
            "SizeBar { width: 300; height: 3 }",
            R"(RowLayout { Text { text: "a" } Text { text: "b" } })",
            R"(Text { text: "project" })",
            "Item { width: 300; height: 40 }",
        };
    for (const QByteArray& item : items) {
        const double kilobytes = kilobytesOf(engine, window, item);
        if (kilobytes < 0) return 1;
        std::printf("%8.1f KB  %s\n", kilobytes, item.simplified().left(70).constData());
    }
    return 0;
}
