#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>
#include <vector>

namespace tidbin::update {

// The release feed: one small JSON object describing the newest release, signed as a whole
// (the detached signature covers the file's exact bytes, so it is verified before parsing).
//
//   {
//     "format": 1,                                   this layout; other values are refused
//     "id": "dev.tidbin.Tidbin",                     the application the feed is for
//     "version": "2.1.0",                            see Version
//     "build": 42,                                   integer, shown beside the version
//     "date": "2026-12-01",                          release date, ISO 8601
//     "notes": "Plain text, may hold line breaks",   optional; at least one of notes/notesUrl
//     "notesUrl": "https://…",                       optional link to the release notes
//     "releasePage": "https://…",                    where people get the release by hand
//     "packages": [                                  one per package format and architecture
//       { "format": "deb", "architecture": "amd64",
//         "url": "https://…/tidbin_2.1.0_amd64.deb",
//         "size": 1234567, "sha256": "64 hex digits" }
//     ]
//   }
//
// Links must be http or https (the transport refuses plain http except on loopback).
struct ReleasePackage {
    QString format;
    QString architecture;
    QUrl url;
    qint64 size = 0;
    QString sha256; // lowercase hex
};

struct ReleaseFeed {
    static constexpr int currentFormat = 1;

    QString id;
    QString version;
    qint64 build = 0;
    QDate date;
    QString notes;
    QUrl notesUrl;
    QUrl releasePage;
    std::vector<ReleasePackage> packages;

    // The package for `format` and `architecture`, or none.
    const ReleasePackage* package(const QString& format, const QString& architecture) const;

    // The feed in `json`, or why it cannot be used (a sentence for the update window).
    // `maxPackageSize` bounds every package's size.
    static std::variant<ReleaseFeed, QString>
    parse(const QByteArray& json, const QString& expectedId, qint64 maxPackageSize);
};

} // namespace tidbin::update
