#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class QFileDialog;

namespace tidbin {

// The desktop's folder dialog for project folders: existing folders only, starting in the
// suggested folder, several at once where the dialog allows (Qt's own dialog; a desktop's
// native or portal dialog picks one). The choice comes back standardised. Only one dialog is
// open at a time; asking again brings it forward.
//
// Main thread only.
class FolderChooser : public QObject {
    Q_OBJECT

public:
    using Chosen = std::function<void(const std::vector<std::string>& paths)>;

    explicit FolderChooser(QObject* parent = nullptr);
    ~FolderChooser() override;

    // Opens the dialog and returns at once. `chosen` runs with the folders when the user
    // accepts a non-empty choice; a cancel runs nothing.
    void choose(Chosen chosen);

private:
    QPointer<QFileDialog> dialog_;
};

} // namespace tidbin
