# Windows looks for a library a program imports in the program's own folder
# first. The launcher is often kept in the game folder, which holds the
# libraries DXVK installs there (d3d9.dll, d3d11.dll, dxgi.dll, ...) and the
# game's own: a program importing one of those at load time runs whatever
# the folder holds. Static Qt imports d3d9, d3d11 and dxgi; so that none of
# them is loaded at start, the launcher links import libraries of them that
# delay the load until a function is first called (dlltool
# --output-delaylib, made here from the exports of mingw's own import
# library), and at start restricts run-time loads to the system folder
# (platform/LibrarySearch.h), so a delayed load, should one ever happen,
# takes the system's library.
#
# winhttp.dll, which the launcher asks for the system's proxy, is delayed
# the same way: mod loaders put a winhttp.dll of their own in game folders.
#
# vyo_delay_load_game_libraries(<target>) makes them once per build tree
# and puts their folder first in <target>'s library search path, so that
# the "-ld3d9" of Qt's link interface finds them before the system's.
set(VYO_DELAY_LOADED_LIBRARIES d3d8 d3d9 d3d10core d3d11 d3d12 dxgi dcomp vulkan-1 winhttp)

function(_vyo_make_delay_libraries out_dir)
  find_program(VYO_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  find_program(VYO_IMPORT_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(library IN LISTS VYO_DELAY_LOADED_LIBRARIES)
    string(REPLACE "-" "_" variable ${library})
    find_library(VYO_SYSTEM_IMPORT_${variable} NAMES ${library} NO_CACHE)
    if(NOT VYO_SYSTEM_IMPORT_${variable})
      continue() # mingw has no import library of it: nothing can import it
    endif()
    execute_process(COMMAND ${VYO_IMPORT_NM} ${VYO_SYSTEM_IMPORT_${variable}}
      OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Could not read the exports of ${VYO_SYSTEM_IMPORT_${variable}}")
    endif()
    string(REGEX MATCHALL "I __imp_[A-Za-z_][A-Za-z0-9_@]*" imports "${symbols}")
    set(def "LIBRARY ${library}.dll\nEXPORTS\n")
    set(seen "")
    foreach(import IN LISTS imports)
      string(REPLACE "I __imp_" "" name "${import}")
      if(name MATCHES "^ord_" OR name IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${name})
      string(APPEND def "${name}\n")
    endforeach()
    file(WRITE ${out_dir}/${library}.def "${def}")
    execute_process(
      COMMAND ${VYO_DLLTOOL} --input-def ${out_dir}/${library}.def --dllname ${library}.dll
              --output-delaylib ${out_dir}/lib${library}.a
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "dlltool could not make the delay-load library of ${library}")
    endif()
  endforeach()
endfunction()

function(vyo_delay_load_game_libraries target)
  if(NOT WIN32)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/delay-load)
  get_property(made GLOBAL PROPERTY VYO_DELAY_LIBRARIES_MADE)
  if(NOT made)
    _vyo_make_delay_libraries(${dir})
    set_property(GLOBAL PROPERTY VYO_DELAY_LIBRARIES_MADE ON)
  endif()
  target_link_directories(${target} BEFORE PRIVATE ${dir})
endfunction()
