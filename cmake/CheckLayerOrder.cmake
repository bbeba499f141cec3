# cmake -DSOURCE_DIR=<checkout> -P CheckLayerOrder.cmake
cmake_minimum_required(VERSION 3.25)
# The subsystems under src/ form one order, lowest first. A file may include
# headers of its own folder and of the folders before it, never of one after it;
# every folder under src/ has its place (a new one is added to the list below and
# to docs/architecture.md). The platform layer has its own, stricter check.
set(INKORA_LAYERS
  platform          # the platform layer (files, settings store, threads, graphics, screens, network)
  base              # typed readers, device facts, analytics, colour values, the pixel buffer
  settings          # user settings, editions, themes and their appearance values
  ui                # the screen kit: screen bases, popups, sliders, labels, grids, web screens
  services          # HTTP, the application server, online services, the start-up
  color             # colour picker and strips
  text              # fonts and text labels
  overlays          # movable overlays: text, shapes, their panels
  tools             # the drawing tools and their panels
  canvas            # the drawing document, canvas, undo, layers, sketchbook
  effects           # effects, the image editor and the picture overlays that open it
  sources           # picture sources and pickers
  peer              # drawing together with nearby peers
  extensions        # the photo-editing and keyboard controllers
  shell             # the application: delegate, screens, feature helpers
  photo-extension   # the photo-editing program's entry
)

file(GLOB _tops LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
set(_bad)
foreach(_t IN LISTS _tops)
  if(IS_DIRECTORY ${SOURCE_DIR}/src/${_t} AND NOT _t IN_LIST INKORA_LAYERS)
    list(APPEND _bad "src/${_t}/: a folder with no place in the layer order")
  endif()
endforeach()

set(_count 0)
foreach(_layer IN LISTS INKORA_LAYERS)
  list(FIND INKORA_LAYERS ${_layer} _rank)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/src/${_layer})
    continue()
  endif()
  file(GLOB_RECURSE _files ${SOURCE_DIR}/src/${_layer}/*.h ${SOURCE_DIR}/src/${_layer}/*.cpp
       ${SOURCE_DIR}/src/${_layer}/*.def)
  foreach(_f IN LISTS _files)
    math(EXPR _count "${_count} + 1")
    file(STRINGS ${_f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_l IN LISTS _lines)
      if(NOT _l MATCHES "#[ \t]*include[ \t]*\"([^\"]*)\"")
        continue()
      endif()
      set(_path ${CMAKE_MATCH_1})
      file(RELATIVE_PATH _rel ${SOURCE_DIR} ${_f})
      if(_path MATCHES "\\.\\.")
        list(APPEND _bad "${_rel}: ${_l} (climbs out of the source root)")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" _target "${_path}")
      if(NOT _path MATCHES "/" OR NOT IS_DIRECTORY ${SOURCE_DIR}/src/${_target})
        continue() # a header beside the file, or a generated one
      endif()
      list(FIND INKORA_LAYERS ${_target} _target_rank)
      if(_target_rank GREATER _rank)
        list(APPEND _bad "${_rel}: ${_l} (${_layer} may not include ${_target}, which lies above it)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_bad)
  list(JOIN _bad "\n  " _text)
  message(FATAL_ERROR "Includes against the layer order:\n  ${_text}")
endif()
message(STATUS "layer order: ${_count} files include only their own and lower layers")
