// Every event the program sends its pages: its name and what it carries. Senders name an event
// by its constant here (send_event.hpp), and the pages' types are written from this table, so a
// name or a payload cannot differ between the two sides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cv/records/ai_usage.hpp"
#include "cv/records/app.hpp"
#include "cv/records/runtimes.hpp"
#include "cv/records/sync.hpp"
#include "cv/records/sysmon.hpp"
#include "cv/records/updater.hpp"
#include "cv/records/windows.hpp"
#include "cv/shell/wire/page_message.hpp"
#include "dispatch/catalogue.hpp"

namespace cv::app {

// An event whose payload is a `Payload` in its JSON form; `void` for one that carries null.
template <class Payload>
struct Event {
  std::string_view name;
};

namespace events {
inline constexpr Event<void> clipboard_changed{"clipboard://changed"};
inline constexpr Event<void> notes_changed{"notes://changed"};
// Pictures of notes arrived from another device.
inline constexpr Event<void> notes_pictures{"notes://pictures"};
inline constexpr Event<void> runtimes_changed{"runtimes://changed"};
inline constexpr Event<records::RuntimeJob> runtimes_job{"runtimes://job"};
inline constexpr Event<records::SyncStatus> sync_status{"sync://status"};
inline constexpr Event<records::UpdateInfo> update_status{"update://status"};
inline constexpr Event<records::AiUsageView> ai_usage{"ai://usage"};
inline constexpr Event<records::SysmonView> sysmon_settings{"sysmon://settings"};
inline constexpr Event<records::LanguageInfo> ui_language{"ui://language"};
// To one window only.
inline constexpr Event<records::WindowShown> window_shown{"window://shown"};
// The tab a hotkey asks for while its window is already in front.
inline constexpr Event<std::string> window_toggle_tab{"window://toggle-tab"};
// Sent by the shell itself, never from here; listed so that the pages know it.
inline constexpr Event<void> window_paste_picture{shell::wire::paste_picture_event};
}  // namespace events

struct EventSpec {
  std::string_view name;
  TypeOf payload;
};

const std::vector<EventSpec>& event_catalogue();

}  // namespace cv::app
