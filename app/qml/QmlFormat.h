#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tidbin {

// The shared texts (tidbin::Format) for the views, as the singleton `Format`.
class QmlFormat : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON
    // A font family whose ten digits have one width, for numbers that change in place: the
    // application font when its digits are tabular (most desktop fonts), else the first
    // such family installed, else the fixed-pitch system font.
    Q_PROPERTY(QString tabularFamily READ tabularFamily CONSTANT)

public:
    explicit QmlFormat(QObject* parent = nullptr);

    Q_INVOKABLE QString byteCount(qint64 bytes) const;
    Q_INVOKABLE QString age(const QDateTime& date, const QDateTime& now) const;
    // `path` with `~` for the user's home folder.
    Q_INVOKABLE QString abbreviate(const QString& path) const;
    // Each folder abbreviated, joined with ", ".
    Q_INVOKABLE QString folderList(const QStringList& folders) const;

    QString tabularFamily() const { return tabularFamily_; }

private:
    QString tabularFamily_;
};

} // namespace tidbin
