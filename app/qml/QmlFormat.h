#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace tidbin {

// The shared texts (tidbin::Format) for the views, as the singleton `Format`, and the two
// font facts the views need.
class QmlFormat : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON
    // A font family whose ten digits have one width, for numbers that change in place. Qt
    // 6.4 cannot ask a font for its "tnum" feature (font.features is 6.6), so: the
    // application font when its digits are tabular (most desktop fonts' default figures
    // are), else the first such family installed, else the fixed-pitch system font.
    Q_PROPERTY(QString tabularFamily READ tabularFamily CONSTANT)
    // The application's font family, for text that is not tabular.
    Q_PROPERTY(QString textFamily READ textFamily CONSTANT)

public:
    explicit QmlFormat(QObject* parent = nullptr);

    Q_INVOKABLE QString byteCount(qint64 bytes) const;
    Q_INVOKABLE QString atLeast(qint64 bytes) const;
    Q_INVOKABLE QString age(const QDateTime& date, const QDateTime& now) const;
    Q_INVOKABLE QString abbreviate(const QString& path) const;
    Q_INVOKABLE QString folderList(const QStringList& folders) const;
    // Texts that depend on the kinds looked for take `onlyNodeKind` (Preferences.onlyNodeKind,
    // CleanupStore.onlyNodeKind): true gives the node_modules texts, false speaks of folders.
    Q_INVOKABLE QString lookingFor(bool onlyNodeKind = true) const;
    Q_INVOKABLE QString measuring(qint64 measured, qint64 total) const;
    Q_INVOKABLE QString countText(qint64 count, bool onlyNodeKind = true) const;
    // "2.3 GB in 31 folders"; "No node_modules" / "No folders" for none.
    Q_INVOKABLE QString inFolders(qint64 bytes, qint64 count, bool onlyNodeKind) const;
    // "No node_modules in ~/code." / "No rebuildable folders in ~/code.", for the joined
    // folder list.
    Q_INVOKABLE QString nothingIn(const QString& where, bool onlyNodeKind) const;
    Q_INVOKABLE QString confirmation(qint64 count, bool trash, const QString& single) const;
    // The question before a removal: confirmation()'s texts, "Delete api’s target?" for one
    // folder of another name, "Delete 3 folders?" with other kinds on.
    Q_INVOKABLE QString confirmTitle(qint64 count, bool trash, const QString& single,
                                     const QString& folderName, bool onlyNodeKind) const;
    // "npm install and cargo build bring them back." for CleanupStore.selectedCommands.
    Q_INVOKABLE QString confirmDetail(const QStringList& commands, qint64 count) const;
    // The explanation under the question, size and commands included.
    Q_INVOKABLE QString confirmExplanation(qint64 bytes, bool trash, const QStringList& commands,
                                           qint64 count) const;
    // A row's removal action: "Delete node_modules…", "Move target to Trash…".
    Q_INVOKABLE QString removeAction(const QString& folderName, bool trash) const;
    // The banner's texts for a CleanupResult; empty for anything else.
    Q_INVOKABLE QString cleanupHeadline(const QVariant& result) const;
    Q_INVOKABLE QString cleanupDetail(const QVariant& result) const;
    Q_INVOKABLE QString cleanupFailures(const QVariant& result) const;
    Q_INVOKABLE QString cleanupReason(const QVariant& result) const;

    // The font point size that gives `pixels` logical pixels. The views size text in
    // logical pixels, some of them fractional (11.5); QFont's pixel size is whole.
    Q_INVOKABLE qreal points(qreal pixels) const;

    QString tabularFamily() const { return tabularFamily_; }
    QString textFamily() const;

private:
    QString tabularFamily_;
};

} // namespace tidbin
