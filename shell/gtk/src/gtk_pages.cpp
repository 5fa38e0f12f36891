// Pages: the files the app scheme serves them, the commands they post and the events they
// get. The views themselves are the web view module's (web_views.hpp).
#include "cv/log.hpp"
#include "cv/shell/wire/page_message.hpp"
#include "gtk_shell.hpp"

namespace cv::shell::gtk {

// ---------------------------------------------------------------- views

Result<> GtkShell::attach_views() {
  if (views_failure_) return cv::unexpected(*views_failure_);
  if (!views_) {
    auto loaded = load_web_views({options_.scheme, own_origin(), options_.app_name, automation_}, *this);
    if (!loaded) {
      views_failure_ = loaded.error();
      return cv::unexpected(loaded.error());
    }
    views_ = std::move(*loaded);
  }
  // In the order the windows were made: the first view's web process serves the others, and a
  // WebDriver session is handed the views in this order.
  while (!waiting_pages_.empty()) {
    WindowEntry* w = find_window(waiting_pages_.front());
    waiting_pages_.erase(waiting_pages_.begin());
    if (w == nullptr || !w->waiting_page) continue;
    auto view = views_->create_view(*w->waiting_page, *w);
    w->waiting_page.reset();
    if (!view) return cv::unexpected(view.error());
    w->view = *view;
    gtk_container_add(as<GtkContainer>(w->window), w->view);
    gtk_widget_show(w->view);
    // Made on the server now, while hidden: a first show then only maps the window, where it
    // would otherwise also create it and its view's surface on the way to the hotkey's rows.
    gtk_widget_realize(w->window);
  }
  return {};
}

std::optional<Asset> GtkShell::asset(std::string_view path) {
  if (!options_.assets) return std::nullopt;
  return options_.assets->get(path);
}

// ---------------------------------------------------------------- commands

void WindowEntry::page_message(std::string origin, std::string text, std::function<void(const Answer&)> reply) {
  std::weak_ptr<UiQueue> weak_ui = shell->ui();
  // Only the UI thread touches WebKit; an answer from elsewhere travels there first.
  auto deliver = [weak_ui, reply = std::move(reply)](Answer answer) {
    auto queue = weak_ui.lock();
    if (queue && queue->on_ui_thread()) {
      reply(answer);
    } else if (queue) {
      (void)queue->post([reply, answer = std::move(answer)] { reply(answer); });
    }
  };
  if (text.size() >= BigMessages::threshold) {
    const std::size_t bytes = text.size();
    auto job = [shell = shell, label = label, origin, text = std::make_shared<std::string>(std::move(text)), deliver] {
      shell->receive_page_message(label, origin, *text, deliver);
    };
    switch (shell->big_messages_.post(bytes, job)) {
      case BigMessages::Posted::queued: return;
      case BigMessages::Posted::full:
        cv::log::debug(log_target, "malformed page message",
                       {{"label", label}, {"error", "the big messages waiting are over their bound"}});
        deliver(Answer{false, std::string(wire::malformed_answer)});
        return;
      case BigMessages::Posted::no_thread:
        // Without its thread the UI thread takes it, as it takes the small ones.
        break;
    }
    job();
    return;
  }
  shell->receive_page_message(label, std::move(origin), text, deliver);
}

BigMessages::Posted BigMessages::post(std::size_t bytes, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return Posted::no_thread;
  if (bytes > max_waiting_bytes - std::min(waiting_bytes_, max_waiting_bytes)) return Posted::full;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error& e) {
      cv::log::warn(log_target, "no thread for big page messages", {{"error", e.what()}});
      return Posted::no_thread;
    }
  }
  waiting_bytes_ += bytes;
  jobs_.emplace_back(bytes, std::move(job));
  wake_.notify_one();
  return Posted::queued;
}

void BigMessages::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    waiting_bytes_ = 0;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void BigMessages::serve() {
  pthread_setname_np(pthread_self(), "cv-page-big");
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    auto [bytes, job] = std::move(jobs_.front());
    jobs_.pop_front();
    waiting_bytes_ -= bytes;
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      // On the UI thread the same failure would have ended the process; here it ends the message.
      cv::log::error(log_target, "a big page message failed", {{"error", e.what()}});
    }
    lock.lock();
  }
}

// ---------------------------------------------------------------- events

void WindowEntry::load_started() {
  // A new document has to say it is ready, and what it listens to, again before it gets events.
  page_ready = false;
  shell->forget_listeners(label);
  // A new document, perhaps in a new web process, is painted ahead again.
  painted_ahead = false;
}

void GtkShell::do_page_ready(std::string_view label) {
  WindowEntry* w = find_window(label);
  if (w == nullptr) return;
  w->page_ready = true;
  plan_paint_ahead(*w);
  for (auto& pending : w->pending_events.take()) deliver_event(*w, pending.event, pending.payload);
}

void GtkShell::deliver_event(WindowEntry& w, const std::string& event, const std::string& payload) {
  // Only what the page listens to goes into it.
  if (!page_listens(w.label, event)) return;
  if (views_) views_->call_event(w.view, event, payload);
}

void GtkShell::queue_event(WindowEntry& w, std::string event, std::string payload) {
  if (w.page_ready) deliver_event(w, event, payload);
  else w.pending_events.push(w.label, std::move(event), std::move(payload));
}

// Posted, never waited for, even on the UI thread: a worker may emit while it holds a lock that a
// command on the UI thread takes, and the queue's order is the order the events were sent in.
Result<> GtkShell::do_emit(std::string_view event, std::string_view payload_json) {
  return ui()->post([this, event = std::string(event), payload = std::string(payload_json)] {
    for (auto& [label, w] : windows_) {
      if (!w->destroyed) queue_event(*w, event, payload);
    }
  });
}

Result<> GtkShell::do_emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  return ui()->call([&]() -> Result<> {
    WindowEntry* w = find_window(label);
    if (w == nullptr) return fail(ErrorKind::window_missing, std::string(label));
    queue_event(*w, std::string(event), std::string(payload_json));
    return {};
  });
}

}  // namespace cv::shell::gtk
