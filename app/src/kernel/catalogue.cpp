// The rows of the catalogues of commands and events that belong to the program itself (information, language,
// autostart, onboarding).
#include "dispatch/catalogue_rows.hpp"

#include <cstdint>

#include "cv/records/app.hpp"
#include "kernel/events.hpp"

namespace cv::app {

// Each command row lists its arguments in the order of the body's parameters in
// kernel/commands.hpp: `handle` stands where the body takes App&, `state` where it takes
// AppState&, and named arguments follow. So app_set_language's three entries mirror (App&,
// AppState&, LangPref), and a changed signature needs its row changed too.
CatalogueRows kernel_catalogue() {
  using namespace catalogue_rows;
  using namespace records;
  // The commands fill the first list, the events the second.
  return {
      {
          {"app_info", {handle, state}, M::Sync, answer<AppInfo>},
          {"app_quit", {handle}, M::Sync, nothing},
          {"app_show", {handle, text("target")}, M::Sync, nothing},
          {"app_get_language", {state}, M::Sync, answer<LanguageInfo>},
          {"app_set_language", {handle, state, record<LangPref>("language")}, M::Sync, answer<LanguageInfo>},
          {"app_autostart_get", {handle}, M::Sync, answer<bool>},
          {"app_autostart_set", {handle, boolean("enabled")}, M::Sync, answer<bool>},
          {"app_onboarding", {state}, M::Sync, answer<OnboardingInfo>},
          {"app_onboarding_finish", {state}, M::Sync, nothing},
          {"app_database_recovered", {state}, M::Sync, answer<std::optional<DatabaseRecovered>>},
      },
      {event(events::ui_language)},
  };
}

}  // namespace cv::app
