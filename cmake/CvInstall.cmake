# `make install`: the program where a desktop finds it under CMAKE_INSTALL_PREFIX (the Makefile
# passes ~/.local): bin/corvantis, the menu entry, the icon at the sizes icon themes look for,
# and the AppStream metainfo. `make uninstall` (the target `uninstall`) removes what the last
# install from this build folder wrote, and the folders it had to make. Included from app/, where
# the program's target is.

# Only shrunk: the project keeps its icon as one 64 px picture and no scalable one.
set(CV_ICON_SIZES 16 22 24 32 48 64)
set(cv_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
add_executable(cv_icon_sizes ${CMAKE_CURRENT_SOURCE_DIR}/desktop/icon_sizes.cpp)
target_link_libraries(cv_icon_sizes PRIVATE cv_imaging cv_base)
cv_target_defaults(cv_icon_sizes)
set(cv_icon_files "")
foreach(size IN LISTS CV_ICON_SIZES)
  list(APPEND cv_icon_files ${cv_icon_dir}/${size}.png)
endforeach()
add_custom_command(OUTPUT ${cv_icon_files}
  COMMAND cv_icon_sizes ${CMAKE_CURRENT_SOURCE_DIR}/config/icons/corvantis.png ${cv_icon_dir} ${CV_ICON_SIZES}
  DEPENDS cv_icon_sizes ${CMAKE_CURRENT_SOURCE_DIR}/config/icons/corvantis.png
  COMMENT "Icon sizes of the menu entry")
add_custom_target(cv_icons ALL DEPENDS ${cv_icon_files})

# The release's date is the changelog's, so the metainfo and the What's New note agree.
file(STRINGS ${CMAKE_SOURCE_DIR}/ui/src/i18n/changelogs/en.ts cv_release_line
     ENCODING UTF-8 REGEX "^## ${PROJECT_VERSION} .+ [0-9]+-[0-9]+-[0-9]+$")
string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+$" CV_RELEASE_DATE "${cv_release_line}")
if(NOT CV_RELEASE_DATE)
  message(FATAL_ERROR "ui/src/i18n/changelogs/en.ts has no section \"## ${PROJECT_VERSION} — <date>\"")
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/desktop/metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/desktop/${CV_DESKTOP_ID}.metainfo.xml @ONLY)

set(cv_install_dirs bin share/applications share/metainfo)
foreach(size IN LISTS CV_ICON_SIZES)
  list(APPEND cv_install_dirs share/icons/hicolor/${size}x${size}/apps)
endforeach()
set(CV_INSTALL_RECORD ${CMAKE_BINARY_DIR}/install_created_dirs.txt)
set(CV_DESKTOP_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/desktop/corvantis.desktop.in)
set(CV_DESKTOP_OUT ${CMAKE_CURRENT_BINARY_DIR}/desktop/${CV_DESKTOP_ID}.desktop)
configure_file(${CMAKE_SOURCE_DIR}/cmake/CvInstallSteps.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/CvInstallSteps.cmake @ONLY)

# First the folders that are not there yet, so that uninstall removes those and no others.
install(CODE "set(CV_INSTALL_STEP record)" SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/CvInstallSteps.cmake)
install(TARGETS corvantis RUNTIME DESTINATION bin)
# The menu entry names the installed executable, so it is written at install time, for the prefix given then.
install(CODE "set(CV_INSTALL_STEP desktop_entry)" SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/CvInstallSteps.cmake)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/desktop/${CV_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(size IN LISTS CV_ICON_SIZES)
  install(FILES ${cv_icon_dir}/${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME ${CV_DESKTOP_ID}.png)
endforeach()

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DCV_MANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt -DCV_INSTALL_RECORD=${CV_INSTALL_RECORD}
          "-DCV_DESKTOP_IDS=${CV_DESKTOP_ID}\;${CV_APP_IDENTIFIER}"
          -P ${CMAKE_SOURCE_DIR}/cmake/CvUninstall.cmake
  COMMENT "Removing what make install put in place"
  USES_TERMINAL)
