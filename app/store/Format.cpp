/*
 * Builds the text shown to the user: sizes, ages, shortened paths, confirmation questions,
 * progress lines and the account of a finished cleanup. The functions keep no state between calls,
 * but numbers and ages follow the default QLocale, and many sentences go through the "Format"
 * translation context while others are fixed English. Larger texts are assembled from smaller
 * ones: byteCount() supplies the sizes, counted() picks between singular and plural, and
 * confirmDetail() ends what confirmExplanation() says. The cleanup functions each read one part of
 * the same CleanupResult and return an empty string when they have nothing to report. Most of the
 * code only formats its arguments; unreadableRoot() also asks the disk.
 */
#include "app/store/Format.h"

#include "app/store/QtValues.h"
#include "core/Kinds.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace tidbin::Format {

namespace {

// `value` with `decimals` digits after the separator, trailing zeros (and a bare
// separator) dropped.
QString trimmedNumber(const QLocale& locale, double value, int decimals) {
    QString text = locale.toString(value, 'f', decimals);
    // Without a fraction the trailing zeros are part of the number: going on would turn "500" into
    // "5".
    if (decimals == 0) return text;
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    // With two decimals, "1.50" becomes "1.5", and "2.00" becomes "2." here and then "2" once the
    // separator goes. Zero and separator come from the locale, so other digits and a decimal comma
    // work too.
    while (text.endsWith(zero))
        text.chop(zero.size());
    if (text.endsWith(point)) text.chop(point.size());
    return text;
}

// The ICU locale matching Qt's default one; English under the C locale.
icu::Locale icuLocale() {
    const QLocale locale;
    if (locale.language() == QLocale::C) return icu::Locale("en_US");
    return icu::Locale(locale.name().toLatin1().constData());
}

// How many whole calendar steps fit between `from` and `to`, starting from a guess a
// little below the answer so the loop stays short.
template <typename Step>
qint64 wholeSteps(const QDateTime& from, const QDateTime& to, qint64 guess, Step step) {
    // Each candidate is counted from `from` in one go, never from the previous step, so month
    // clamping does not add up: 31 January plus two months is 31 March, though plus one is the end
    // of February. Example: from 1 January 2020 to 1 January 2030 is 3653 days, so the guess in
    // 366-day years is 9; the search starts at 7 and climbs to 10.
    qint64 n = guess > 2 ? guess - 2 : 0;
    // Steps down if the guess was still too high, and stops at 0, which is also the result when
    // `to` is less than one step after `from`.
    while (n > 0 && step(from, n) > to)
        --n;
    while (step(from, n + 1) <= to)
        ++n;
    return n;
}

// A counted text through translate: `one` for a count of 1, `many` otherwise, %n the count.
QString counted(const char* one, const char* many, int64_t count) {
    // The singular is chosen here because Qt, with no translation loaded, only replaces %n and
    // does not pick a plural form. A count of 0 takes `many`.
    return QCoreApplication::translate("Format", count == 1 ? one : many, nullptr, int(count));
}

} // namespace

// Units are decimal, 1000 bytes to the KB. Counts below 1000 are given exactly; 1,500,000 gives
// "1.5 MB" and 1,234,567,890 gives "1.23 GB" where the decimal separator is a point.
QString byteCount(int64_t bytes) {
    const QLocale locale;
    if (bytes == 0) return QStringLiteral("Zero KB");
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    // The magnitude as unsigned, so INT64_MIN is safe.
    const uint64_t magnitude = bytes < 0 ? uint64_t(0) - uint64_t(bytes) : uint64_t(bytes);
    if (magnitude == 1) return sign + QStringLiteral("1 byte");
    if (magnitude < 1000) return sign + QStringLiteral("%1 bytes").arg(magnitude);

    static constexpr std::array<const char*, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    // Runs parallel to `units`, so both arrays must keep the same length and order. KB shows no
    // decimals, MB one, the larger units two.
    static constexpr std::array<int, 6> decimals{0, 1, 2, 2, 2, 2};
    double value = double(magnitude) / 1000.0;
    // Example: 999,600 bytes is 999.6 KB, which would be shown as 1000 KB, so it moves on to
    // 0.9996 MB and appears as "1 MB"; 999,499 bytes stays at "999 KB".
    size_t unit = 0;
    // Move up a unit when the value, rounded as it will be shown, reaches 1000.
    while (unit + 1 < units.size()) {
        const double scale = std::pow(10.0, decimals[unit]);
        if (std::round(value * scale) / scale < 1000.0) break;
        value /= 1000.0;
        ++unit;
    }
    return sign + trimmedNumber(locale, value, decimals[unit]) + QLatin1Char(' ') +
           QLatin1String(units[unit]);
}

QString atLeast(int64_t bytes) {
    return QCoreApplication::translate("Format", "at least %1").arg(byteCount(bytes));
}

// Picks the largest calendar unit that fits at least once between the two dates and lets ICU
// phrase it in the user's language.
QString age(Date date, Date now) {
    const double seconds = now - date;
    // Written as a negation so that a NaN difference ends here too, along with ages under an hour
    // and dates in the future. Past this point the age is at least 3600 seconds.
    if (!(seconds >= 3600)) return QStringLiteral("just now");

    const QDateTime from = toDateTime(date);
    const QDateTime to = toDateTime(now);

    struct Choice {
        qint64 count;
        URelativeDateTimeUnit unit;
    };
    // The callers divide by the longest year and month, 366 and 31 days, to keep the guess low;
    // wholeSteps() then finds the exact count.
    const auto guess = [&](double unitSeconds) { return qint64(seconds / unitSeconds); };
    const qint64 years =
        wholeSteps(from, to, guess(366 * 86400.0),
                   [](const QDateTime& d, qint64 n) { return d.addYears(int(n)); });
    const qint64 months =
        wholeSteps(from, to, guess(31 * 86400.0),
                   [](const QDateTime& d, qint64 n) { return d.addMonths(int(n)); });
    // daysTo() counts changes of date, not full days, so one is taken off when the time of day has
    // not been reached yet. From Monday 23:00 to Tuesday 01:00 it returns 1, but Monday 23:00 plus
    // one day is still ahead, which leaves 0 days and the text speaks of 2 hours.
    const qint64 days = from.daysTo(to) - (from.addDays(from.daysTo(to)) > to ? 1 : 0);
    // The order matters: the loop below takes the first count that is not zero, so units must go
    // from largest to smallest. An age of 13 days has no whole year or month and gives 13 / 7 = 1
    // week.
    const std::array<Choice, 5> choices{{
        {years, UDAT_REL_UNIT_YEAR},
        {months, UDAT_REL_UNIT_MONTH},
        {days / 7, UDAT_REL_UNIT_WEEK},
        {days, UDAT_REL_UNIT_DAY},
        {qint64(seconds / 3600), UDAT_REL_UNIT_HOUR},
    }};
    // Hours are the fallback, and at least 1 because shorter ages have already returned.
    Choice chosen = choices.back();
    for (const Choice& choice : choices) {
        if (choice.count >= 1) {
            chosen = choice;
            break;
        }
    }

    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icuLocale(), status);
    icu::UnicodeString text;
    // ICU reads a negative count as the past. The numeric style keeps the number, as in "1 day
    // ago", where the other style could say "yesterday".
    if (U_SUCCESS(status))
        formatter.formatNumeric(-double(chosen.count), chosen.unit, text, status);
    // Catches a failure of the constructor as well as of the formatting, since both report through
    // `status`. The chosen unit is dropped: 13 days would read "312 hours ago".
    if (U_FAILURE(status)) return QStringLiteral("%1 hours ago").arg(qint64(seconds / 3600));
    // Both libraries hold UTF-16, so the units are copied unchanged. The length is passed because
    // ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString age(const QDateTime& date, const QDateTime& now) {
    // An invalid date gives empty text, not "just now".
    if (!date.isValid() || !now.isValid()) return {};
    return age(fromDateTime(date), fromDateTime(now));
}

QString abbreviate(const QString& path) {
    // Paths works on file name bytes, so the path is encoded for the call and decoded again for
    // display.
    return decodedPath(Paths::abbreviate(QFile::encodeName(path).toStdString(), Paths::home()));
}

QString folderList(const QStringList& folders) {
    QStringList shown;
    shown.reserve(folders.size());
    for (const QString& folder : folders)
        shown.append(abbreviate(folder));
    return shown.join(QStringLiteral(", "));
}

// The order of the tests decides which fact wins. A delete run that finished no folder but freed 5
// MB from a partly removed one says "Freed 5 MB", even if other folders were already gone. Trash
// runs are headed by a count, as their space is not free until the Trash is emptied.
QString cleanupHeadline(const CleanupResult& result) {
    // Folders removed in part freed space too.
    if (result.method == Cleaner::Method::Delete && result.count < 1 && result.bytes > 0)
        return QCoreApplication::translate("Format", "Freed %1").arg(byteCount(result.bytes));
    if (result.count < 1 && result.alreadyGone > 0)
        return QCoreApplication::translate("Format", "Already removed");
    // From here on at least one folder was removed completely.
    if (result.count < 1) return {};
    if (result.method == Cleaner::Method::Trash && !result.onlyNodeKind)
        return counted("Moved %n folder to the Trash", "Moved %n folders to the Trash",
                       result.count);
    if (result.method == Cleaner::Method::Trash)
        return QCoreApplication::translate("Format", "Moved %1 node_modules to the Trash")
            .arg(result.count);
    return QCoreApplication::translate("Format", "Freed %1").arg(byteCount(result.bytes));
}

QString cleanupDetail(const CleanupResult& result) {
    const QString partly = result.partlyRemoved < 1
                               ? QString()
                               : counted("Part of %n folder went; its row shows what is left.",
                                         "Part of %n folders went; their rows show what is left.",
                                         result.partlyRemoved);
    const QString gone =
        result.alreadyGone < 1
            ? QString()
            : counted("%n folder was already removed by something else.",
                      "%n folders were already removed by something else.", result.alreadyGone);
    // With no folder completed there is no main sentence, so only the notes remain, or empty text
    // if there are none.
    if (result.count < 1)
        return partly.isEmpty() ? gone : (gone.isEmpty() ? partly : gone + u' ' + partly);
    QString done;
    if (result.method == Cleaner::Method::Trash)
        done = QCoreApplication::translate("Format", "Empty the Trash to free %1.")
                   .arg(byteCount(result.bytes));
    else if (!result.onlyNodeKind)
        done = counted("Deleted %n folder.", "Deleted %n folders.", result.count);
    else
        done = QCoreApplication::translate("Format", "Deleted %1 node_modules.").arg(result.count);
    // The notes follow the main sentence in the same order as above: "Deleted 2 folders. 1 folder
    // was already removed by something else."
    for (const QString& more : {gone, partly})
        if (!more.isEmpty()) done += u' ' + more;
    return done;
}

QString cleanupFailures(const CleanupResult& result) {
    if (result.failed.empty()) return {};
    const QString names = result.failedNames().join(QStringLiteral(", "));
    if (result.method == Cleaner::Method::Trash)
        return QCoreApplication::translate("Format", "Couldn’t move to the Trash: %1").arg(names);
    return QCoreApplication::translate("Format", "Couldn’t delete: %1").arg(names);
}

QString failureHint(const QString& message, Cleaner::Method method) {
    // Tested before the message: every failure to move to the Trash gets this same hint, whatever
    // the system said.
    if (method == Cleaner::Method::Trash)
        return QCoreApplication::translate(
            "Format", "The Trash can’t take it here; it can be deleted instead.");
    // The hints are found by the English wording of the system error anywhere in the message. A
    // message with none of these phrases gets no hint.
    if (message.contains(QLatin1String("Permission denied")))
        return QCoreApplication::translate("Format",
                                           "Part of it is owned by another user or is read-only.");
    if (message.contains(QLatin1String("Operation not permitted")))
        return QCoreApplication::translate(
            "Format", "A file in it is protected from changes (immutable; lsattr shows which).");
    if (message.contains(QLatin1String("Read-only file system")))
        return QCoreApplication::translate("Format", "It is on a read-only disk.");
    return {};
}

QString cleanupReason(const CleanupResult& result) {
    if (result.failures.empty()) return {};
    // Only the first failure is explained; cleanupFailures() names the failed folders.
    const CleanupFailure& first = result.failures.front();
    QString message = QString::fromStdString(first.message).trimmed();
    // Closes the message as a sentence, so that the hint can follow it: "app: Permission denied.
    // Part of it is owned by another user or is read-only."
    if (!message.endsWith(u'.')) message += u'.';
    QString reason = QStringLiteral("%1: %2").arg(decodedPath(first.name), message);
    const QString hint = failureHint(message, result.method);
    return hint.isEmpty() ? reason : reason + u' ' + hint;
}

QString lookingFor(bool onlyNodeKind) {
    if (!onlyNodeKind)
        return QCoreApplication::translate("Format", "Looking for rebuildable folders…");
    return QStringLiteral("Looking for node_modules…");
}

QString measuring(int64_t measured, int64_t total) {
    return QStringLiteral("Measuring %1 of %2…").arg(measured).arg(total);
}

QString countText(int64_t count, bool onlyNodeKind) {
    if (!onlyNodeKind) return counted("in %n folder", "in %n folders", count);
    return QStringLiteral("in %1 node_modules").arg(count);
}

QString totals(int64_t bytes, int64_t count) {
    return inFolders(bytes, count, true);
}

QString inFolders(int64_t bytes, int64_t count, bool onlyNodeKind) {
    // With no folders the size is left out altogether, whatever `bytes` holds.
    if (count == 0)
        return onlyNodeKind ? QStringLiteral("No node_modules")
                            : QCoreApplication::translate("Format", "No folders");
    return byteCount(bytes) + u' ' + countText(count, onlyNodeKind);
}

QString sharedPart(int64_t bytes) {
    return QCoreApplication::translate("Format", "%1 shared").arg(byteCount(bytes));
}

QString sharedDetail(int64_t bytes) {
    return QCoreApplication::translate(
               "Format", "%1 more is shared with other files: it is freed only when they go too.")
        .arg(byteCount(bytes));
}

QString freeSpace(int64_t freeBytes, const QString& mountPoint) {
    return QCoreApplication::translate("Format", "%1 free on %2")
        .arg(byteCount(freeBytes), mountPoint);
}

QString nothingIn(const QString& where, bool onlyNodeKind) {
    if (!onlyNodeKind)
        return QCoreApplication::translate("Format", "No rebuildable folders in %1.").arg(where);
    return QCoreApplication::translate("Format", "No node_modules in %1.").arg(where);
}

// Examines the root afresh to find a reason, testing for what stops a scan from walking it: a path
// that is missing, a symbolic link, something other than a folder, or a folder that can't be
// opened.
QString unreadableRoot(const std::string& root) {
    const std::string home = Paths::home();
    const QString shown = decodedPath(Paths::abbreviate(root, home));
    struct stat st;
    // lstat() looks at the link itself; stat() would follow it and the symbolic link case below
    // would never be seen.
    if (::lstat(root.c_str(), &st) != 0) {
        // ENOTDIR means that a parent in the path is no longer a folder, so the root is gone just
        // the same.
        if (errno == ENOENT || errno == ENOTDIR)
            return QCoreApplication::translate("Format", "%1 no longer exists").arg(shown);
        return QCoreApplication::translate("Format", "Couldn't read %1: %2")
            .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode)) {
        // realpath() returns null for a link that leads nowhere or in a circle. Otherwise the
        // string it allocates belongs to this block, and is freed only after `real` has been made
        // from it.
        char* target = ::realpath(root.c_str(), nullptr);
        struct stat reached;
        // The order of the tests keeps stat() away from a null target and reads `reached` only
        // once stat() has filled it.
        const bool folder = target && ::stat(target, &reached) == 0 && S_ISDIR(reached.st_mode);
        const QString real = folder ? decodedPath(Paths::abbreviate(target, home)) : QString();
        std::free(target);
        if (!folder)
            return QCoreApplication::translate("Format", "%1 is a symbolic link to no folder")
                .arg(shown);
        return QCoreApplication::translate("Format", "%1 is a symbolic link, which Tidbin does "
                                                     "not follow (its folder: %2)")
            .arg(shown, real);
    }
    if (!S_ISDIR(st.st_mode))
        return QCoreApplication::translate("Format", "%1 is not a folder").arg(shown);
    // The folder opens now, so there is no system error to quote and the text gives no reason.
    if (DIR* dir = ::opendir(root.c_str())) {
        ::closedir(dir);
        return QCoreApplication::translate("Format", "Couldn't read %1").arg(shown);
    }
    return QCoreApplication::translate("Format", "Couldn't read %1: %2")
        .arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
}

QString confirmTitle(int64_t count, bool trash, const QString& single, const QString& folderName,
                     bool onlyNodeKind) {
    // A single folder with a known owner is named in full: "shop" and "target" give "Delete shop’s
    // target?".
    if (count == 1 && !single.isEmpty() && !folderName.isEmpty() &&
        folderName != QLatin1String("node_modules"))
        return trash ? QCoreApplication::translate("Format", "Move %1’s %2 to the Trash?")
                           .arg(single, folderName)
                     : QCoreApplication::translate("Format", "Delete %1’s %2?")
                           .arg(single, folderName);
    // Batches of the node kind go to confirmation(), and so does a single named project whose
    // folder is node_modules or has no name given.
    if (onlyNodeKind || (count == 1 && !single.isEmpty()))
        return confirmation(count, trash, single);
    return trash ? counted("Move %n folder to the Trash?", "Move %n folders to the Trash?", count)
                 : counted("Delete %n folder?", "Delete %n folders?", count);
}

QString confirmDetail(const QStringList& commands, int64_t count) {
    QStringList named = commands;
    if (named.isEmpty()) named << QStringLiteral("npm install");
    const bool one = count == 1;
    // Commands may contain "{it}", which has to agree with the number of folders. The replacement
    // is made in the copy, so the caller's list stays as it was.
    for (QString& command : named)
        command.replace(QLatin1String("{it}"), one ? QStringLiteral("it") : QStringLiteral("them"));
    if (named.size() == 1)
        return one ? QCoreApplication::translate("Format", "%1 brings it back.").arg(named.front())
                   : QCoreApplication::translate("Format", "%1 brings them back.")
                         .arg(named.front());
    // At least two commands are left here, so the joined part is never empty: three of them read
    // "a, b and c bring them back."
    const QString last = named.takeLast();
    return QCoreApplication::translate("Format", "%1 and %2 bring them back.")
        .arg(named.join(QStringLiteral(", ")), last);
}

QString restoreCommand(std::string_view kind, std::string_view folderName) {
    const std::string_view command = Kinds::command(kind, folderName);
    // A string_view need not end in a null, so the sizes are passed explicitly here and for the
    // folder name.
    QString text = QString::fromUtf8(command.data(), qsizetype(command.size()));
    // Only "{folder}" is filled in here; an "{it}" stays in the text for confirmDetail(), which
    // knows the count.
    text.replace(QLatin1String("{folder}"),
                 QFile::decodeName(QByteArray(folderName.data(), qsizetype(folderName.size()))));
    return text;
}

QString confirmExplanation(int64_t bytes, bool trash, const QStringList& commands, int64_t count) {
    const QString size = byteCount(bytes);
    const QString untouched =
        trash ? QCoreApplication::translate("Format",
                                            "%1 comes back when you empty the Trash. Your code "
                                            "isn’t touched; %2")
              : QCoreApplication::translate("Format",
                                            "This frees %1 right away. Your code isn’t touched; "
                                            "%2");
    // Both values go in through one arg() call, so a "%1" or "%2" inside a command is not taken
    // for a placeholder, as it could be with chained calls.
    return untouched.arg(size, confirmDetail(commands, count));
}

QString removeAction(const QString& folderName, bool trash) {
    return trash ? QCoreApplication::translate("Format", "Move %1 to Trash…").arg(folderName)
                 : QCoreApplication::translate("Format", "Delete %1…").arg(folderName);
}

QString confirmation(int64_t count, bool trash, const QString& single) {
    // `single` is used only for exactly one folder; otherwise the text gives the number.
    if (count == 1 && !single.isEmpty())
        return trash ? QStringLiteral("Move %1’s node_modules to the Trash?").arg(single)
                     : QStringLiteral("Delete %1’s node_modules?").arg(single);
    return trash ? QStringLiteral("Move %1 node_modules to the Trash?").arg(count)
                 : QStringLiteral("Delete %1 node_modules?").arg(count);
}

namespace {

// "3 node_modules", "1 folder", "3 folders".
QString folderCount(int64_t count, bool onlyNodeKind) {
    // Singular and plural are the same text, as node_modules has no separate plural.
    if (onlyNodeKind) return counted("%n node_modules", "%n node_modules", count);
    return counted("%n folder", "%n folders", count);
}

} // namespace

QString removalQuestion(int64_t count, int64_t bytes, bool trash, bool onlyNodeKind) {
    const QString text = trash ? QCoreApplication::translate("Format", "Move %1 to the Trash (%2)?")
                               : QCoreApplication::translate("Format", "Delete %1 (%2)?");
    return text.arg(folderCount(count, onlyNodeKind), byteCount(bytes));
}

QString removalPreview(int64_t count, int64_t bytes, bool trash, bool onlyNodeKind) {
    const QString text =
        trash ? QCoreApplication::translate("Format", "Would move %1 to the Trash (%2).")
              : QCoreApplication::translate("Format", "Would delete %1 (%2).");
    return text.arg(folderCount(count, onlyNodeKind), byteCount(bytes));
}

QString removing(int64_t current, int64_t total) {
    return QCoreApplication::translate("Format", "Removing %1 of %2…").arg(current).arg(total);
}

QString leftUntouched(int64_t count, bool onlyNodeKind) {
    return QCoreApplication::translate("Format", "%1 left untouched")
        .arg(folderCount(count, onlyNodeKind));
}

QString removalFailure(const QString& name, const QString& message, const QString& path) {
    // The name, message and path are filled in together, so a percent sign followed by a digit in
    // one of them is kept as it is.
    return QCoreApplication::translate("Format", "Couldn't delete %1: %2 (%3)")
        .arg(name, message, path);
}

QString nothingToRemove() {
    return QCoreApplication::translate("Format", "Nothing to remove.");
}

QString nothingRemoved() {
    return QCoreApplication::translate("Format", "Nothing removed.");
}

QString version(const QString& shortVersion, const QString& build) {
    return QStringLiteral("%1 (%2)").arg(shortVersion, build);
}

} // namespace tidbin::Format
