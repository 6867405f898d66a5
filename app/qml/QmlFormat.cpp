/*
 * Gives QML the texts of Format by forwarding each call, with no state of its own behind the
 * wording. Three things are worked out here: the font family with digits of equal width, searched
 * for once in the constructor and kept; the unpacking of a CleanupResult from a QVariant; and the
 * conversion of pixels to points. The fonts and the screen come from QGuiApplication, so the
 * application must exist before this object does.
 */
#include "app/qml/QmlFormat.h"

#include "app/store/CleanupResult.h"
#include "app/store/Format.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

namespace tidbin {

namespace {

bool hasTabularDigits(const QFont& font) {
    // Measures the font as it would be drawn, comparing the advance of 1 to 9 with that of 0; the
    // fuzzy comparison lets rounding differences pass.
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero)) return false;
    return true;
}

QString findTabularFamily() {
    QFont font = QGuiApplication::font();
    if (hasTabularDigits(font)) return font.family();
    for (const char* family : {"Noto Sans", "DejaVu Sans", "Liberation Sans", "Cantarell"}) {
        font.setFamily(QString::fromLatin1(family));
        // Qt silently substitutes another font for a family that is not installed, so without
        // hasFamily() the digits measured could be those of the substitute. The first family that
        // passes both tests wins.
        if (QFontDatabase::hasFamily(font.family()) && hasTabularDigits(font)) return font.family();
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

template <typename Text> QString ofResult(const QVariant& value, Text text) {
    // Without this test, value() would make a default CleanupResult out of an undefined or foreign
    // value, and the view would describe a cleanup that never took place.
    if (!value.canConvert<CleanupResult>()) return {};
    return text(value.value<CleanupResult>());
}

} // namespace

QmlFormat::QmlFormat(QObject* parent)
    : QObject(parent)
    , tabularFamily_(findTabularFamily()) {}

QString QmlFormat::atLeast(qint64 bytes) const {
    return Format::atLeast(bytes);
}

QString QmlFormat::byteCount(qint64 bytes) const {
    return Format::byteCount(bytes);
}

// The current time is an argument, not read from the clock here, so a QML binding works the age
// out again when the `now` it passes changes.
QString QmlFormat::age(const QDateTime& date, const QDateTime& now) const {
    return Format::age(date, now);
}

QString QmlFormat::abbreviate(const QString& path) const {
    return Format::abbreviate(path);
}

QString QmlFormat::textFamily() const {
    // Read at each call, unlike tabularFamily_, but the property is CONSTANT, so bindings do not
    // follow a later change of the application font.
    return QGuiApplication::font().family();
}

QString QmlFormat::lookingFor(bool onlyNodeKind) const {
    return Format::lookingFor(onlyNodeKind);
}

QString QmlFormat::measuring(qint64 measured, qint64 total) const {
    return Format::measuring(measured, total);
}

QString QmlFormat::countText(qint64 count, bool onlyNodeKind) const {
    return Format::countText(count, onlyNodeKind);
}

QString QmlFormat::inFolders(qint64 bytes, qint64 count, bool onlyNodeKind) const {
    return Format::inFolders(bytes, count, onlyNodeKind);
}

QString QmlFormat::nothingIn(const QString& where, bool onlyNodeKind) const {
    return Format::nothingIn(where, onlyNodeKind);
}

QString QmlFormat::confirmTitle(qint64 count, bool trash, const QString& single,
                                const QString& folderName, bool onlyNodeKind) const {
    return Format::confirmTitle(count, trash, single, folderName, onlyNodeKind);
}

QString QmlFormat::confirmDetail(const QStringList& commands, qint64 count) const {
    return Format::confirmDetail(commands, count);
}

QString QmlFormat::confirmExplanation(qint64 bytes, bool trash, const QStringList& commands,
                                      qint64 count) const {
    return Format::confirmExplanation(bytes, trash, commands, count);
}

QString QmlFormat::removeAction(const QString& folderName, bool trash) const {
    return Format::removeAction(folderName, trash);
}

QString QmlFormat::confirmation(qint64 count, bool trash, const QString& single) const {
    return Format::confirmation(count, trash, single);
}

QString QmlFormat::folderList(const QStringList& folders) const {
    return Format::folderList(folders);
}

QString QmlFormat::cleanupHeadline(const QVariant& result) const {
    return ofResult(result, [](const CleanupResult& r) { return Format::cleanupHeadline(r); });
}

QString QmlFormat::cleanupDetail(const QVariant& result) const {
    return ofResult(result, [](const CleanupResult& r) { return Format::cleanupDetail(r); });
}

QString QmlFormat::cleanupFailures(const QVariant& result) const {
    return ofResult(result, [](const CleanupResult& r) { return Format::cleanupFailures(r); });
}

QString QmlFormat::cleanupReason(const QVariant& result) const {
    return ofResult(result, [](const CleanupResult& r) { return Format::cleanupReason(r); });
}

qreal QmlFormat::points(qreal pixels) const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A point is 1/72 inch: at 96 dpi, 11.5 pixels give 8.625 points, at 120 dpi 6.9. Without a
    // screen, 96 is assumed.
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / dpi;
}

} // namespace tidbin
