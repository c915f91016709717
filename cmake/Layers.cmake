# The house plan, checked at configure time:
#
#   app -> components, dxvk -> releases -> download -> platform
#
# A layer may use the layers below it, never one above it or a sibling, and
# only app may use Qt Widgets. Both what a library links and what its sources
# include are checked; a breach stops the configuration.

option(VYO_CHECK_LAYERS "Stop the configuration when the layers break the house plan" ON)

set(VYO_LAYERS platform download releases components dxvk app)
set(VYO_LAYER_platform_MAY_USE "")
set(VYO_LAYER_download_MAY_USE platform)
set(VYO_LAYER_releases_MAY_USE download platform)
set(VYO_LAYER_components_MAY_USE releases download platform)
set(VYO_LAYER_dxvk_MAY_USE releases download platform)
set(VYO_LAYER_app_MAY_USE components dxvk releases download platform)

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
  list(REMOVE_DUPLICATES breaches)
  if(breaches AND NOT VYO_CHECK_LAYERS)
    list(JOIN breaches "\n  " text)
    message(WARNING "Layer check switched off; these would fail it:\n  ${text}")
  elseif(breaches)
    list(JOIN breaches "\n  " text)
    message(FATAL_ERROR "The layers depend on each other against the house plan:\n  ${text}")
  endif()
endfunction()
