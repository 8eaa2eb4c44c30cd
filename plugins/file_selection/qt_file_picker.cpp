/*
 * Publishes a picker that asks for one image file in a Qt dialog and hands the chosen path to a
 * callback. pickImageFile opens the dialog and returns at once; the dialog's finished signal later
 * brings the answer, with nullopt for cancelled. The picker keeps the dialog only through a
 * guarded pointer, because the dialog deletes itself on closing.
 */
#include "engine/plugin_registrar.h"
#include "file_selection/file_picker.h"
#include "file_selection/file_selection_plugin.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

namespace {
class QtFilePicker final : public FilePicker {
public:
    ~QtFilePicker() override
    {
        // Disconnecting first drops the pending callback, so a request still open here ends
        // without an answer.
        if (m_dialog) {
            m_dialog->disconnect();
            delete m_dialog.data();
        }
    }

    void pickImageFile(std::function<void(std::optional<QString>)> done) override
    {
        if (m_dialog) {
            // One dialog at a time; the earlier request ends as cancelled.
            m_dialog->reject();
        }
        // Not modal through a nested loop: the caller's coroutines keep running.
        auto* dialog = new QFileDialog(QApplication::activeWindow());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
        m_dialog = dialog;
        QObject::connect(dialog, &QFileDialog::finished, dialog,
                         [dialog, done = std::move(done)](int result) {
                             const QStringList files = dialog->selectedFiles();
                             // A rejected dialog can still report a highlighted file, so the
                             // result code decides first.
                             if (result == QDialog::Accepted && !files.isEmpty()) {
                                 done(files.first());
                             } else {
                                 done(std::nullopt);
                             }
                         });
        dialog->open();
    }

private:
    QPointer<QFileDialog> m_dialog;
};
} // namespace

void registerFileSelectionPlugin(nelvo::PluginRegistrar& registrar)
{
    registrar.publish<FilePicker>(std::make_shared<QtFilePicker>());
}
