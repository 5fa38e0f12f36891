#include "kernel/program.hpp"

#include <memory>
#include <utility>

#include "ai_usage/module.hpp"
#include "hotkeys/module.hpp"
#include "notes/module.hpp"
#include "ports/module.hpp"
#include "runtimes/module.hpp"
#include "sync/module.hpp"
#include "sysmon/module.hpp"
#include "updater/module.hpp"
#include "windows/module.hpp"

namespace cv::app {

void manage_program(App& app, core::Database db, std::string device_id, std::filesystem::path data_dir,
                    ProgramServices services, ProgramSettings settings) {
  // The shared part takes its own services; the modules' stay in `services`.
  auto state = std::make_shared<AppState>(std::move(db), std::move(device_id), std::move(data_dir), settings.language,
                                          static_cast<StateServices&&>(services), std::move(settings.clipboard));
  state->session = std::move(settings.session);
  app.manage(state);
  Modules& modules = app.modules();
  // The hotkeys first: start-up registers them before any window.
  modules.add(std::make_unique<HotkeysModule>(app, state, settings.hotkey_strategy, std::move(settings.hotkeys)));
  modules.add(std::make_unique<WindowsModule>(state));
  modules.add(std::make_unique<SyncModule>(app, state, std::move(services.sync)));
  modules.add(std::make_unique<AiUsageModule>(app, state, std::move(services.ai_usage), settings.ai_usage));
  modules.add(std::make_unique<SysmonModule>(app, state, std::move(services.sysmon), settings.sysmon_shown));
  modules.add(std::make_unique<UpdaterModule>(app, state, std::move(services.updater), std::move(services.restart),
                                              settings.update_auto_check));
  modules.add(std::make_unique<NotesModule>(app));
  modules.add(std::make_unique<RuntimesModule>(app, state, std::move(services.runtimes)));
  modules.add(std::make_unique<PortsModule>());
}

}  // namespace cv::app
