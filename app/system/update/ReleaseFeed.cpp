/*
 * Turns the feed's JSON into a ReleaseFeed, or into a sentence that says why it cannot be used.
 * The field readers throw Invalid at the first bad value; parse() catches it and wraps the detail,
 * so no Invalid leaves it and a half-filled feed is not returned. One bad package refuses the
 * whole feed.
 */
#include "ReleaseFeed.h"

#include "Version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace tidbin::update {

namespace {

// Why a field is unusable, phrased for the window: "The update information is not valid:
// <detail>."
struct Invalid {
    QString detail;
};

// Only an absent optional key gives empty text without a check. A key that is present must hold a
// string, so null or a number is refused even when the field is optional, while an optional "" is
// accepted.
QString text(const QJsonObject& object, const char* key, bool required = true) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() && !required) return {};
    if (!value.isString() || (required && value.toString().isEmpty()))
        throw Invalid{QStringLiteral("“%1” is missing or not text").arg(QLatin1String(key))};
    return value.toString();
}

// A whole number in [minimum, maximum]. JSON numbers are doubles here, exact up to 2^53.
qint64 integer(const QJsonObject& object, const char* key, qint64 minimum, qint64 maximum) {
    const QJsonValue value = object.value(QLatin1String(key));
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number != std::floor(number) || number < double(minimum) ||
        number > double(maximum))
        throw Invalid{QStringLiteral("“%1” is missing or out of range").arg(QLatin1String(key))};
    return static_cast<qint64>(number);
}

// Returns an empty address only for an optional field that is absent or empty. The host check
// refuses text such as "https:/file", which has a scheme but names no server.
QUrl link(const QJsonObject& object, const char* key, bool required = true) {
    const QString value = text(object, key, required);
    if (value.isEmpty()) return {};
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw Invalid{QStringLiteral("“%1” is not a web address").arg(QLatin1String(key))};
    return url;
}

ReleasePackage readPackage(const QJsonValue& value, qint64 maxSize) {
    if (!value.isObject()) throw Invalid{QStringLiteral("a package is not an object")};
    const QJsonObject object = value.toObject();
    ReleasePackage result;
    result.format = text(object, "format");
    result.architecture = text(object, "architecture");
    result.url = link(object, "url");
    result.size = integer(object, "size", 1, maxSize);
    // \A and \z tie the match to the whole text. A closing $ would also accept 64 digits followed
    // by a line break.
    static const QRegularExpression hex(QStringLiteral("\\A[0-9a-fA-F]{64}\\z"));
    result.sha256 = text(object, "sha256");
    if (!hex.match(result.sha256).hasMatch())
        throw Invalid{QStringLiteral("a package’s “sha256” is not 64 hex digits")};
    // Sha256::finish() and the install helper both use lowercase digits, so a plain text
    // comparison works only after this.
    result.sha256 = result.sha256.toLower();
    return result;
}

} // namespace

// The first match wins if the feed lists a pair twice. The pointer leads into `packages`, so it
// holds only while this feed lives and the list is unchanged.
const ReleasePackage* ReleaseFeed::package(const QString& format,
                                           const QString& architecture) const {
    for (const ReleasePackage& candidate : packages)
        if (candidate.format == format && candidate.architecture == architecture) return &candidate;
    return nullptr;
}

std::variant<ReleaseFeed, QString>
ReleaseFeed::parse(const QByteArray& json, const QString& expectedId, qint64 maxPackageSize) {
    // Adds the final full stop, so details are written without one.
    const auto invalid = [](const QString& detail) {
        return QStringLiteral("The update information is not valid: %1.").arg(detail);
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return invalid(QStringLiteral("it is not JSON (%1 at byte %2)")
                           .arg(error.errorString())
                           .arg(error.offset));
    if (!document.isObject()) return invalid(QStringLiteral("it is not a JSON object"));
    const QJsonObject object = document.object();
    try {
        // Read before the other fields, so that a feed with a newer layout gets advice to download
        // by hand instead of a complaint about some field that has changed.
        if (integer(object, "format", 0, 1'000'000) != currentFormat)
            return QStringLiteral("The update information is in a format this version of "
                                  "Tidbin does not know. Download the new version from the "
                                  "website.");
        ReleaseFeed feed;
        feed.id = text(object, "id");
        // A good signature does not show which application a feed is meant for, so the id is
        // compared too.
        if (feed.id != expectedId)
            return invalid(QStringLiteral("it is for another application (%1)").arg(feed.id));
        feed.version = text(object, "version");
        if (!Version::isValid(feed.version))
            return invalid(QStringLiteral("“%1” is not a version number").arg(feed.version));
        // Up to 2^53 a double holds every whole number exactly, so the build number survives the
        // conversion.
        feed.build = integer(object, "build", 0, qint64(1) << 53);
        // A day that does not exist, such as 2026-02-30, gives an invalid QDate and is refused
        // below.
        feed.date = QDate::fromString(text(object, "date"), Qt::ISODate);
        if (!feed.date.isValid()) return invalid(QStringLiteral("“date” is not a date"));
        feed.notes = text(object, "notes", false);
        feed.notesUrl = link(object, "notesUrl", false);
        if (feed.notes.isEmpty() && feed.notesUrl.isEmpty())
            return invalid(QStringLiteral("it has neither “notes” nor “notesUrl”"));
        feed.releasePage = link(object, "releasePage");
        const QJsonValue packages = object.value(QLatin1String("packages"));
        // An absent key is refused here as well, but an empty list passes; package() then returns
        // null for any request.
        if (!packages.isArray()) return invalid(QStringLiteral("“packages” is not a list"));
        for (const QJsonValue& value : packages.toArray())
            feed.packages.push_back(readPackage(value, maxPackageSize));
        return feed;
    } catch (const Invalid& reason) {
        return invalid(reason.detail);
    }
}

} // namespace tidbin::update
