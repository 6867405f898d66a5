// A StatusNotifierItem host for the tests: it registers with the session's watcher and, for
// the first item there or the first to register after it, asks at once, as a tray host does,
// for the object path of its menu and that menu's layout, and prints the menu's labels, one a
// line. It exits 0 once it has printed them, 1 when the item named no menu or the menu could
// not be read, 2 when no watcher answered or no item registered within the time given.
// With "hold" it only registers as a host and stays until it is ended: Qt shows its icon over
// StatusNotifierItem only where a host is registered when the program starts.
//   tidbin-sni-menu-probe [SECONDS | hold]
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>
#include <cstdio>

namespace {

// A dbusmenu layout, (ia{sv}av): id, properties, children (each a variant holding a layout).
// Appends the labels found, depth first.
void readLayout(const QDBusArgument& argument, QStringList& labels) {
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    if (properties.value(QStringLiteral("type")).toString() != QLatin1String("separator")) {
        const QString label = properties.value(QStringLiteral("label")).toString();
        if (!label.isEmpty()) labels.append(QString(label).remove(QLatin1Char('_')));
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        readLayout(child.variant().value<QDBusArgument>(), labels);
    }
    argument.endArray();
    argument.endStructure();
}

// Reads the menu of the item at `item` ("bus name" or "bus name/object path") and exits.
void askMenu(const QString& item) {
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    const QString sender = slash < 0 ? item : item.left(slash);
    const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage get = QDBusMessage::createMethodCall(
        sender, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menuReply = bus.call(get, QDBus::Block, 5000);
    if (menuReply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "no Menu property: %s\n", qPrintable(menuReply.errorMessage()));
        QCoreApplication::exit(1);
        return;
    }
    const QString menu = menuReply.arguments()
                             .value(0)
                             .value<QDBusVariant>()
                             .variant()
                             .value<QDBusObjectPath>()
                             .path();
    std::printf("menu %s\n", qPrintable(menu));
    QDBusMessage layout = QDBusMessage::createMethodCall(
        sender, menu, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const QDBusMessage layoutReply = bus.call(layout, QDBus::Block, 5000);
    if (layoutReply.type() != QDBusMessage::ReplyMessage || layoutReply.arguments().size() < 2) {
        std::fprintf(stderr, "no menu at %s: %s\n", qPrintable(menu),
                     qPrintable(layoutReply.errorMessage()));
        QCoreApplication::exit(1);
        return;
    }
    QStringList labels;
    readLayout(layoutReply.arguments().at(1).value<QDBusArgument>(), labels);
    for (const QString& label : labels)
        std::printf("%s\n", qPrintable(label));
    std::fflush(stdout);
    QCoreApplication::exit(labels.isEmpty() ? 1 : 0);
}

// Follows the watcher's registrations, as a tray host does.
class Host : public QObject {
    Q_OBJECT

public slots:
    void registered(const QString& item) {
        // Asked at once: what a host reads when the item registers.
        askMenu(item);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const bool hold = argc > 1 && qstrcmp(argv[1], "hold") == 0;
    const int seconds = argc > 1 && !hold ? QString::fromLocal8Bit(argv[1]).toInt() : 30;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
    Host host;
    if (!hold)
        bus.connect(watcher, watcherPath, watcher, QStringLiteral("StatusNotifierItemRegistered"),
                &host, SLOT(registered(QString)));
    const QString name =
        QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    bus.registerService(name);
    QDBusMessage hello = QDBusMessage::createMethodCall(watcher, watcherPath, watcher,
                                                        QStringLiteral("RegisterStatusNotifierHost"));
    hello << name;
    if (bus.call(hello, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "no StatusNotifierWatcher on the bus\n");
        return 2;
    }
    if (hold) {
        std::printf("holding\n");
        std::fflush(stdout);
        return QCoreApplication::exec();
    }
    // An item that registered before this host started.
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcher, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("RegisteredStatusNotifierItems");
    const QStringList items =
        bus.call(get, QDBus::Block, 5000).arguments().value(0).value<QDBusVariant>().variant().toStringList();
    if (!items.isEmpty()) QTimer::singleShot(0, &host, [item = items.first()] { askMenu(item); });
    std::printf("watching\n");
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, [] {
        std::fprintf(stderr, "no item registered\n");
        QCoreApplication::exit(2);
    });
    return QCoreApplication::exec();
}

#include "SniMenuProbe.moc"
