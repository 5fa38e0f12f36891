// The notes module: the notes commands and the daily clean-up of unused note pictures. Its notes
// and pictures are the shared database's and data folder's, so it keeps no state of its own; the
// clean-up holds the shared state by a weak handle.
#pragma once

#include <string_view>

#include "kernel/app.hpp"
#include "kernel/module.hpp"
#include "kernel/pass_thread.hpp"
#include "notes/notes.hpp"

namespace cv::app {

class Dispatcher;

class NotesModule final : public Module {
 public:
  explicit NotesModule(App& app) : app_(app) {}

  static void register_commands(Dispatcher& dispatcher);

  std::string_view name() const override { return "notes"; }
  void start() override { pictures_ = start_note_picture_cleanup(app_); }
  void stop() override { pictures_.stop(); }

 private:
  App& app_;
  PassThread pictures_;
};

}  // namespace cv::app
