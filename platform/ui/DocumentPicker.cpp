/*
 * Presents a folder chooser for a DocumentPickerViewController and passes its answer to the
 * picker's delegate. The default presenter opens a modal native chooser and passes a
 * heap-allocated PendingChooser as signal data. The response handler takes ownership of that
 * record, turns the response into didPick or wasCancelled, and releases the chooser. The presenter
 * in use is a replaceable function-local static.
 */
#include "platform/ui/DocumentPicker.hpp"

#include <gtk/gtk.h>

namespace quillorchard::ui {

namespace {

struct PendingChooser {
    std::shared_ptr<DocumentPickerViewController> picker;
    GtkFileChooserNative* chooser;
};

void chooserResponded(GtkNativeDialog*, int response, gpointer data) {
    // Owning the record here frees it, along with its reference to the picker, on every path out
    // of the handler.
    const std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
    GFile* file = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(pending->chooser))
                      : nullptr;
    char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    // Accepted with a local path gives one URL, accepted without one gives an empty list, and any
    // other response counts as cancelled.
    if (path != nullptr) {
        pending->picker->didPick({URL::fileURL(path)});
    } else if (response == GTK_RESPONSE_ACCEPT) {
        // A choice without a local path cannot be used in place.
        pending->picker->didPick({});
    } else {
        pending->picker->wasCancelled();
    }
    g_free(path);
    g_clear_object(&file);
    // Drops the reference from gtk_file_chooser_native_new that kept the dialog alive while shown.
    g_object_unref(pending->chooser);
}

void presentFolderChooser(std::shared_ptr<DocumentPickerViewController> picker, GtkWindow* parent) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Downloads Folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (picker->directoryURL()) {
        GFile* start = g_file_new_for_path(picker->directoryURL()->filePath().c_str());
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start, nullptr);
        g_object_unref(start);
    }
    // Keeps the picker alive until the response comes, whatever happens to the caller's pointer.
    auto* pending = new PendingChooser{std::move(picker), chooser};
    g_signal_connect(chooser, "response", G_CALLBACK(chooserResponded), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

DocumentPickerViewController::Presenter& installedPresenter() {
    static DocumentPickerViewController::Presenter presenter = presentFolderChooser;
    return presenter;
}

}  // namespace

void DocumentPickerViewController::didPick(const std::vector<URL>& urls) {
    // Nothing is reported once the delegate has been destroyed.
    if (const auto delegate = delegate_.lock()) {
        delegate->documentPickerDidPickDocumentsAtURLs(*this, urls);
    }
}

void DocumentPickerViewController::wasCancelled() {
    if (const auto delegate = delegate_.lock()) {
        delegate->documentPickerWasCancelled(*this);
    }
}

const DocumentPickerViewController::Presenter& DocumentPickerViewController::presenter() {
    return installedPresenter();
}

void DocumentPickerViewController::setPresenter(Presenter presenter) {
    // An empty function is replaced by the default, so presenter() never returns an empty
    // callable.
    installedPresenter() = presenter ? std::move(presenter) : presentFolderChooser;
}

}  // namespace quillorchard::ui
