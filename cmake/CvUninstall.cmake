# `make uninstall`: removes the files the last `make install` from this build folder wrote (its
# install_manifest.txt) and what the installed program wrote beside them (the previous program an
# update kept, an update cut short, the autostart entry when it starts this program), then the
# folders that install made, deepest first, when nothing else has come into them since. Anything
# else in the prefix stays as it was.
# cmake -DCV_MANIFEST=<build>/install_manifest.txt -DCV_INSTALL_RECORD=<build>/install_created_dirs.txt
#       -DCV_DESKTOP_IDS=<id>;<former id> -P CvUninstall.cmake
if(NOT EXISTS "${CV_MANIFEST}")
  message(STATUS "Nothing to remove: this build folder has installed nothing (${CV_MANIFEST} is missing)")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CvDesktopExec.cmake)

function(cv_remove file)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endfunction()

# The user's autostart folder, as the program finds it.
set(autostart "")
if(IS_ABSOLUTE "$ENV{XDG_CONFIG_HOME}")
  set(autostart "$ENV{XDG_CONFIG_HOME}/autostart")
elseif(IS_ABSOLUTE "$ENV{HOME}")
  set(autostart "$ENV{HOME}/.config/autostart")
endif()

file(STRINGS "${CV_MANIFEST}" files)
foreach(file IN LISTS files)
  cv_remove("${file}")
  if(file MATCHES "/bin/corvantis$")
    # The updater keeps the program it replaced, and writes the new one under a hidden name first.
    get_filename_component(bin "${file}" DIRECTORY)
    cv_remove("${bin}/corvantis.old")
    cv_remove("${bin}/.corvantis.update")
    # Only an entry that starts this very program: another install's stays.
    cv_desktop_exec(exec "${file}")
    foreach(id IN LISTS CV_DESKTOP_IDS)
      set(entry "${autostart}/${id}.desktop")
      if(autostart AND EXISTS "${entry}")
        file(STRINGS "${entry}" lines REGEX "^Exec=")
        foreach(line IN LISTS lines)
          if(line STREQUAL "Exec=${exec} \"--background\"")
            cv_remove("${entry}")
            break()
          endif()
        endforeach()
      endif()
    endforeach()
  endif()
endforeach()
if(EXISTS "${CV_INSTALL_RECORD}")
  file(STRINGS "${CV_INSTALL_RECORD}" dirs)
  list(POP_FRONT dirs prefix)
  list(REVERSE dirs)
  foreach(dir IN LISTS dirs)
    file(GLOB left "${dir}/*" "${dir}/.*")
    if(IS_DIRECTORY "${dir}" AND NOT left)
      message(STATUS "Removing ${dir}/")
      file(REMOVE_RECURSE "${dir}")
    endif()
  endforeach()
  file(REMOVE "${CV_INSTALL_RECORD}")
endif()
file(REMOVE "${CV_MANIFEST}")
