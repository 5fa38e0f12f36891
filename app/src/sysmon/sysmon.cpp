/*
 * Samples the machine's load on a thread of its own and keeps the newest sample for the commands.
 * A pass takes the settings, samples, stores the result with its time and hands it to the tray
 * code, then waits on a channel for a wake-up. Commands read that stored sample and take a new one
 * themselves when it is too old. Stopping works by closing the channel, which the waiting thread
 * sees as its order to return.
 */
#include "sysmon/sysmon.hpp"

#include "cv/core/settings.hpp"
#include "cv/json/codec.hpp"
#include "kernel/state.hpp"

namespace cv::app {

SysmonState::~SysmonState() { stop_sysmon_thread(*this); }

records::Shown load_sysmon_settings(core::Connection& c) {
  auto text = core::get_setting_text(c, "sysmon.tray");
  if (!text || !*text) return {};
  auto shown = json::from_json<records::Shown>(**text);
  return shown ? *shown : records::Shown{};
}

records::SysmonLoad refresh_sysmon_snapshot(SysmonState& monitor) {
  records::SysmonLoad load = monitor.sampler.with([&](std::unique_ptr<sysmon::SysmonSampler>& sampler) {
    if (!sampler)
      sampler = std::make_unique<sysmon::SysmonSampler>(monitor.shared().platform->system_info(),
                                                        monitor.services.pacing);
    return sampler->sample();
  });
  // Read after the sampler returns, so the time a sample takes does not count towards its age.
  const rt::Clock::Instant taken = monitor.services.pacing.clock->now();
  monitor.last_sample.with([&](std::optional<TimedSample>& last) { last = TimedSample{taken, load}; });
  return load;
}

records::SysmonLoad cached_sysmon_snapshot(SysmonState& monitor) {
  std::optional<TimedSample> last = monitor.last_sample.get();
  if (last) {
    // At an age of 1499 ms the sample is still served, at 1500 ms a new one is taken. Passes come
    // about 2 s apart, so a command late in the gap samples by itself.
    const rt::Clock::Instant now = monitor.services.pacing.clock->now();
    // A sample from the future is as fresh as can be.
    if (now <= last->taken || now - last->taken < SNAPSHOT_MAX_AGE) return std::move(last->load);
  }
  return refresh_sysmon_snapshot(monitor);
}

void spawn_sysmon_thread(App& app) {
  SysmonState* monitor = app.state_of<SysmonState>();
  if (monitor == nullptr) return;
  auto [sender, receiver] = rt::channel<SysmonWake>();
  // Stored before the thread starts, so a wake-up sent at once already finds a channel.
  monitor->wake_tx.with([&](auto& slot) { slot = std::move(sender); });
  // std::function copies what it holds; the receiver goes along by pointer.
  auto wakes = std::make_shared<rt::Receiver<SysmonWake>>(std::move(receiver));
  // The thread uses `app` by reference, so the App must outlive it.
  auto thread = rt::spawn_named_thread("cv-sysmon", [&app, handle = app.state_handle_of<SysmonState>(), wakes] {
    sysmon_thread(app, handle, std::move(*wakes));
  });
  if (thread) monitor->thread.with([&](auto& slot) { slot = std::move(*thread); });
}

void sysmon_thread(App& app, std::weak_ptr<SysmonState> handle, rt::Receiver<SysmonWake> wakes) {
  for (;;) {
    bool shown_any = false;
    std::chrono::milliseconds wait{};
    {
      // Held only for the pass: the state may go while the thread waits.
      const std::shared_ptr<SysmonState> monitor = handle.lock();
      if (!monitor) return;
      // Set before the pass can drop the last handle: the destructor then runs on this thread, and
      // stop_sysmon_thread must recognise it.
      monitor->thread_id = std::this_thread::get_id();
      wait = monitor->services.wake_wait;
      const records::Shown shown = monitor->shown.get();
      shown_any = shown.cpu || shown.ram || shown.disk;
      if (shown_any) {
        const records::SysmonLoad load = refresh_sysmon_snapshot(*monitor);
        update_sysmon_tray(app, *monitor, shown, load);
      } else {
        remove_sysmon_tray(app, *monitor);
      }
    }
    // The wait counts from the end of the pass, so the period is the wait plus the time the pass
    // took.
    auto woken = shown_any ? wakes.recv_until(std::chrono::steady_clock::now() + wait) : wakes.recv();
    if (!woken && woken.error() != rt::ChannelError::Timeout) return;  // the channel is closed
    // Wake-ups sent close together make one pass.
    if (woken)
      while (wakes.try_recv()) {
      }
  }
}

void wake_sysmon_thread(SysmonState& state) {
  state.wake_tx.with([](std::optional<rt::Sender<SysmonWake>>& sender) {
    if (sender) (void)sender->try_send(SysmonWake{});
  });
}

void stop_sysmon_thread(SysmonState& state) {
  // Closing comes before joining: with no metric shown the thread waits without limit, and the
  // join would never return.
  state.wake_tx.with([](auto& sender) { sender.reset(); });
  // Taken out under the lock but joined outside it. A second stop, such as the destructor's after
  // the module's, finds an empty slot and does nothing.
  std::optional<rt::Thread> thread = state.thread.with([](auto& slot) { return std::exchange(slot, std::nullopt); });
  // The thread itself may hold the last handle on the state: it cannot wait for itself.
  if (thread && thread->joinable() && state.thread_id.load() != std::this_thread::get_id()) (void)thread->join();
}

}  // namespace cv::app
