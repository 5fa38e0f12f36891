// Modal dialogs: the fatal error box and the folder picker.
#include "gtk_shell.hpp"

namespace cv::shell::gtk {

namespace {

class GtkFolderPicker final : public FolderPicker {
 public:
  // Shares ownership of the queue, so it lives at least as long as the picker.
  explicit GtkFolderPicker(std::shared_ptr<UiQueue> ui) : ui_(std::move(ui)) {}
  Result<std::optional<std::filesystem::path>> pick_folder() override {
    return ui_->call([]() -> Result<std::optional<std::filesystem::path>> {
      GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose a folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                      "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                      nullptr);
      // Stays empty when the user cancels or closes the dialog, or when the choice has no local
      // path; that is a successful result, not an error.
      std::optional<std::filesystem::path> chosen;
      // Runs a nested main loop until the dialog is answered.
      if (gtk_dialog_run(as<GtkDialog>(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(as<GtkFileChooser>(dialog))) {
          chosen = std::filesystem::path(name);
          // GTK allocated the name for the caller, and the path holds its own copy by now.
          g_free(name);
        }
      }
      // gtk_dialog_run leaves the dialog in existence, whatever the answer.
      gtk_widget_destroy(dialog);
      return chosen;
    });
  }

 private:
  std::shared_ptr<UiQueue> ui_;
};

}  // namespace

std::unique_ptr<FolderPicker> make_folder_picker(std::shared_ptr<UiQueue> ui) {
  return std::make_unique<GtkFolderPicker>(std::move(ui));
}

void GtkShell::do_show_error_dialog(std::string_view caption, std::string_view text) {
  // Owned copies give GTK the NUL-terminated text that a string_view does not promise.
  auto show = [caption = std::string(caption), text = std::string(text)] {
    // The text goes in as an argument of "%s", so a percent sign in it is shown, not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    gtk_window_set_title(as<GtkWindow>(dialog), caption.c_str());
    gtk_dialog_run(as<GtkDialog>(dialog));
    gtk_widget_destroy(dialog);
  };
  // The UI thread shows it itself, also after the loop has ended (the dialog runs its own).
  if (on_ui_thread()) show();
  else if (loop_running_) (void)run_on_ui_thread_and_wait(show);
}

}  // namespace cv::shell::gtk
