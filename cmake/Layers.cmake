# The house plan, checked at configure time:
#
#   app -> components, dxvk, update -> releases -> download -> platform
#
# A layer may use the layers below it, never one above it or a sibling, and
# only app may use Qt Widgets. Both what a library links and what its sources
# include are checked; a breach stops the configuration.
#
# Inside platform/ the rooms are checked the same way, by what their sources
# include:
#
#   program -> host -> process -> files -> (root)
#
# The root (the error type, the log, the player-answer seam) uses no room;
# files never use the game's host or processes; nothing in platform/ but the
# program's own room uses it.

option(VYO_CHECK_LAYERS "Stop the configuration when the layers break the house plan" ON)

set(VYO_LAYERS platform download releases components dxvk update app)
set(VYO_LAYER_platform_MAY_USE "")
set(VYO_LAYER_download_MAY_USE platform)
set(VYO_LAYER_releases_MAY_USE download platform)
set(VYO_LAYER_components_MAY_USE releases download platform)
set(VYO_LAYER_dxvk_MAY_USE releases download platform)
set(VYO_LAYER_update_MAY_USE releases download platform)
set(VYO_LAYER_app_MAY_USE components dxvk update releases download platform)

# The rooms of platform/, each a sub-folder but the root ("."), and the rooms
# each may include.
set(VYO_PLATFORM_ROOMS files process host program)
set(VYO_PLATFORM_ROOM_root_MAY_USE "")
set(VYO_PLATFORM_ROOM_files_MAY_USE root)
set(VYO_PLATFORM_ROOM_process_MAY_USE files root)
set(VYO_PLATFORM_ROOM_host_MAY_USE process files root)
set(VYO_PLATFORM_ROOM_program_MAY_USE host process files root)

# The room of a platform/ file or include path ("platform/<room>/<name>" or
# "platform/<name>"), in <var>.
function(vyo_platform_room var path)
  if(path MATCHES "^platform/([a-z]+)/" AND CMAKE_MATCH_1 IN_LIST VYO_PLATFORM_ROOMS)
    set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${var} root PARENT_SCOPE)
  endif()
endfunction()

# Appends to <breaches_var> what the sources of platform/ include against the
# order of its rooms.
function(vyo_check_platform_rooms breaches_var)
  set(breaches ${${breaches_var}})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/platform/*.h ${CMAKE_SOURCE_DIR}/platform/*.cpp)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
    vyo_platform_room(room ${name})
    get_filename_component(folder ${source} DIRECTORY)
    set(allowed ${VYO_PLATFORM_ROOM_${room}_MAY_USE})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(included ${CMAKE_MATCH_1})
      # A quoted name is looked up beside the file first, then from the
      # source folder.
      if(EXISTS ${folder}/${included})
        get_filename_component(resolved ${folder}/${included} ABSOLUTE)
        file(RELATIVE_PATH included ${CMAKE_SOURCE_DIR} ${resolved})
      elseif(NOT included MATCHES "^platform/")
        continue()
      endif()
      vyo_platform_room(used ${included})
      if(NOT used STREQUAL room AND NOT used IN_LIST allowed)
        list(APPEND breaches "${name} includes ${included} (the ${room} room may not use the ${used} room)")
      endif()
    endforeach()
  endforeach()
  set(${breaches_var} ${breaches} PARENT_SCOPE)
endfunction()

function(vyo_check_layers)
  set(breaches "")
  foreach(layer IN LISTS VYO_LAYERS)
    if(NOT TARGET vyo_${layer})
      continue()
    endif()
    set(allowed ${VYO_LAYER_${layer}_MAY_USE})

    get_target_property(direct vyo_${layer} LINK_LIBRARIES)
    get_target_property(interface vyo_${layer} INTERFACE_LINK_LIBRARIES)
    foreach(dependency IN LISTS direct interface)
      if(dependency MATCHES "^vyo_(.+)$" AND CMAKE_MATCH_1 IN_LIST VYO_LAYERS)
        set(used ${CMAKE_MATCH_1})
        if(NOT used STREQUAL layer AND NOT used IN_LIST allowed)
          list(APPEND breaches "${layer} links ${dependency}")
        endif()
      elseif(dependency MATCHES "Qt6?::Widgets" AND NOT layer STREQUAL "app")
        list(APPEND breaches "${layer} links ${dependency} (only app may use Widgets)")
      endif()
    endforeach()

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${layer}/*.h ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
      foreach(line IN LISTS includes)
        if(line MATCHES "#[ \t]*include[ \t]*[\"<]([a-z]+)/" AND CMAKE_MATCH_1 IN_LIST VYO_LAYERS)
          set(used ${CMAKE_MATCH_1})
          if(NOT used STREQUAL layer AND NOT used IN_LIST allowed)
            file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
            list(APPEND breaches "${name} includes ${used}/")
          endif()
        elseif(NOT layer STREQUAL "app" AND line MATCHES "[\"<](QtWidgets/|Q(Widget|Dialog|MessageBox|Application|Label|PushButton|ProgressBar|Style|StyleFactory|FileDialog)>)")
          file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${source})
          list(APPEND breaches "${name} includes a Widgets header (only app may use Widgets)")
        endif()
      endforeach()
    endforeach()
  endforeach()
  vyo_check_platform_rooms(breaches)
  list(REMOVE_DUPLICATES breaches)
  if(breaches AND NOT VYO_CHECK_LAYERS)
    list(JOIN breaches "\n  " text)
    message(WARNING "Layer check switched off; these would fail it:\n  ${text}")
  elseif(breaches)
    list(JOIN breaches "\n  " text)
    message(FATAL_ERROR "The layers depend on each other against the house plan:\n  ${text}")
  endif()
endfunction()
