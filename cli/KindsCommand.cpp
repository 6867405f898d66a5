/*
 * Prints the table of kinds, or turns kinds on or off in the settings. The arguments are collected
 * into one list of ids first, a disable is then tried on a copy of the enabled kinds, and one call
 * saves the whole change. A refused argument, or a disable that would leave nothing on, therefore
 * changes no setting.
 */
#include "cli/Commands.h"
#include "cli/Report.h"
#include "core/Kinds.h"

#include <algorithm>

namespace tidbin::cli {

namespace {

QString text(std::string_view utf8) {
    // A string_view need not end in a NUL, so the length goes along.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// "on   node  Node.js  node_modules", one line per kind, columns aligned.
void printKinds(const Kinds::Set& enabled) {
    qsizetype idWidth = 0, nameWidth = 0;
    for (const FolderKind& kind : Kinds::all()) {
        idWidth = std::max(idWidth, qsizetype(kind.id.size()));
        nameWidth = std::max(nameWidth, qsizetype(kind.name.size()));
    }
    // The index itself is needed, since the set is asked by position in Kinds::all(). A negative
    // field width makes arg() pad on the right: with 6 as the widest id, "node" gets two spaces.
    for (size_t i = 0; i < Kinds::all().size(); ++i) {
        const FolderKind& kind = Kinds::all()[i];
        print(QStringLiteral("%1  %2  %3  %4")
                  .arg(enabled.contains(i) ? QStringLiteral("on ") : QStringLiteral("off"))
                  .arg(text(kind.id), -int(idWidth))
                  .arg(text(kind.name), -int(nameWidth))
                  .arg(QString::fromStdString(Kinds::folderNames(kind))));
    }
}

} // namespace

int kinds(Session& session, const CommandLine& line) {
    const QStringList& arguments = line.operands();
    if (arguments.isEmpty()) {
        printKinds(Kinds::Set::of(session.prefs.kinds()));
        return exitOk;
    }
    const QString action = arguments.first();
    const QStringList ids = arguments.mid(1);
    const bool enable = action == QLatin1String("enable");
    if ((!enable && action != QLatin1String("disable")) || ids.isEmpty())
        throw UsageError{QStringLiteral("kinds takes 'enable KIND...' or 'disable KIND...'")};
    std::vector<std::string> chosen;
    for (const QString& id : ids)
        for (std::string& each : kindsFromArgument(id))
            chosen.push_back(std::move(each));
    if (!enable) {
        // With node and rust on, disabling both leaves nothing and is refused; a kind that is
        // already off takes nothing out.
        std::vector<std::string> left = session.prefs.kinds();
        std::erase_if(left, [&](const std::string& id) {
            return std::find(chosen.begin(), chosen.end(), id) != chosen.end();
        });
        if (left.empty())
            throw UsageError{QStringLiteral("at least one kind stays on: enable another first")};
    }
    if (!session.prefs.setKindsEnabled(chosen, enable)) {
        printError(QStringLiteral("the kinds could not be saved: %1")
                       .arg(printable(session.prefs.writeError())));
        return exitFailed;
    }
    return exitOk;
}

} // namespace tidbin::cli
