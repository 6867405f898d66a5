#include "app/qml/QmlFormat.h"

#include "app/store/Format.h"
#include "core/Paths.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace tidbin {

namespace {

Date toDate(const QDateTime& time) {
    return Date::fromUnix(double(time.toMSecsSinceEpoch()) / 1000.0);
}

bool hasTabularDigits(const QFont& font) {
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
        if (QFontDatabase::hasFamily(font.family()) && hasTabularDigits(font)) return font.family();
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace

QmlFormat::QmlFormat(QObject* parent)
    : QObject(parent)
    , tabularFamily_(findTabularFamily()) {}

QString QmlFormat::byteCount(qint64 bytes) const {
    return Format::byteCount(bytes);
}

QString QmlFormat::age(const QDateTime& date, const QDateTime& now) const {
    return Format::age(toDate(date), toDate(now));
}

QString QmlFormat::abbreviate(const QString& path) const {
    static const std::string home = Paths::home();
    return QFile::decodeName(
        QByteArray::fromStdString(Paths::abbreviate(QFile::encodeName(path).toStdString(), home)));
}

QString QmlFormat::folderList(const QStringList& folders) const {
    QStringList shortened;
    for (const QString& folder : folders)
        shortened << abbreviate(folder);
    return shortened.join(QStringLiteral(", "));
}

} // namespace tidbin
