/*
 * Runs one folder dialog without blocking and hands the accepted folders to the caller's callback.
 * `dialog_` is the whole state: it is set while a dialog exists and clears itself when that dialog
 * is deleted, which lets the next request open a new one.
 */
#include "app/shell/FolderChooser.h"

#include "app/shell/SuggestedFolder.h"
#include "core/Paths.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>

namespace tidbin {

FolderChooser::FolderChooser(QObject* parent)
    : QObject(parent) {}

FolderChooser::~FolderChooser() {
    // The dialog has no parent, so one still open must be deleted here; after a close the pointer
    // is null and this does nothing.
    delete dialog_.data();
}

void FolderChooser::choose(Chosen chosen) {
    // The callback of this second request is dropped: the open dialog still answers to the first
    // one.
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    const std::string home = Paths::home();
    auto* dialog = new QFileDialog(nullptr, tr("Choose the folders where you keep your projects."),
                                   QFile::decodeName(FolderChoice::suggestedFolder(home).c_str()));
    dialog_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    // The folders are read inside the signal handler, while the dialog, which deletes itself on
    // close, still exists.
    connect(dialog, &QFileDialog::accepted, this, [dialog, chosen, home] {
        std::vector<std::string> paths =
            FolderChoice::standardizedPaths(dialog->selectedUrls(), home);
        if (!paths.empty()) chosen(paths);
    });
    dialog->open();
    // Qt's own dialog lists folders in item views that allow one selection; let them take
    // several. A native dialog has no such views.
    for (QAbstractItemView* list : dialog->findChildren<QAbstractItemView*>()) {
        if (list->objectName() == QLatin1String("listView") ||
            list->objectName() == QLatin1String("treeView"))
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    dialog->raise();
    dialog->activateWindow();
}

} // namespace tidbin
