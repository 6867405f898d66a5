/*
 * Checks the two path helpers behind choosing folders. suggestedFolder() runs on a real temporary
 * home filled from a table row, because files, folders and links must be told apart on disk.
 * standardizedPaths() is given fixed URLs and compared as a whole list, so order counts as well as
 * content.
 */
#include "app/shell/SuggestedFolder.h"

#include "support/Fixture.h"

#include <QTest>

using namespace tidbin;
using tidbin::test::TempDir;

class SuggestedFolderTest : public QObject {
    Q_OBJECT

private slots:
    // Each row: the entries of a real home folder ("name/" a folder, "name" a file,
    // "name->target" a symbolic link) and the folder that wins.
    void suggestedFolder_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("expected"); // "" for the home folder itself
        QTest::newRow("none of the names") << QStringList{"Documents/", "Music/"} << "";
        QTest::newRow("empty home") << QStringList{} << "";
        // The winner is listed second, so the order of preference decides and not the order of
        // creation.
        QTest::newRow("Developer before Code") << QStringList{"Code/", "Developer/"} << "Developer";
        QTest::newRow("only src") << QStringList{"src/"} << "src";
        QTest::newRow("a file named Projects is skipped")
            << QStringList{"Projects", "code/"} << "code";
        // Needs a file system that keeps both names apart; the capitalized one wins.
        QTest::newRow("both cases on a case-sensitive disk")
            << QStringList{"projects/", "Projects/"} << "Projects";
        QTest::newRow("link to a folder counts")
            << QStringList{"real/", "dev->real", "src/"} << "dev";
        QTest::newRow("dangling link is skipped")
            << QStringList{"dev->missing", "Sites/"} << "Sites";
        QTest::newRow("last of the eleven") << QStringList{"Sites/"} << "Sites";
    }
    void suggestedFolder() {
        QFETCH(QStringList, entries);
        QFETCH(QString, expected);
        TempDir home;
        for (const QString& entry : entries) {
            std::string e = entry.toStdString();
            // The arrow is tested first, so a link is never taken for a file or folder.
            // "dev->real" splits at 3 into the name "dev" and the target "real".
            if (auto arrow = e.find("->"); arrow != std::string::npos)
                home.symlink(e.substr(arrow + 2), e.substr(0, arrow));
            else if (e.back() == '/')
                home.mkdirs(e.substr(0, e.size() - 1));
            else
                home.file(e);
        }
        QCOMPARE(FolderChoice::suggestedFolder(home.path()),
                 expected.isEmpty() ? home.path() : home / expected.toStdString());
    }

    void chosenPathsAreStandardized() {
        const std::string home = "/home/me";
        QList<QUrl> chosen{QUrl::fromLocalFile("/home/me/code/"),
                           QUrl::fromLocalFile("/home/me/./work/../src"),
                           QUrl("https://example.com/x"), QUrl::fromLocalFile("/srv//repos/."),
                           QUrl::fromLocalFile("/")};
        // Five URLs give four paths: the https one is dropped, while trailing and double slashes,
        // "." and ".." are resolved. The root keeps its only slash.
        QCOMPARE(FolderChoice::standardizedPaths(chosen, home),
                 (std::vector<std::string>{"/home/me/code", "/home/me/src", "/srv/repos", "/"}));
    }
};

QTEST_GUILESS_MAIN(SuggestedFolderTest)
#include "SuggestedFolderTest.moc"
