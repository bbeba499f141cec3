# The program's images, masks, textures and data files are drawn by our own
# generator (resources/generator/) into this build folder's share/inkora/
# (INKORA_BUILD_RESOURCE_DIR), laid out like the installed <prefix>/share/inkora/.
# The authored files of resources/ (strings tables, editions …) are copied beside
# them, so that one folder holds every resource: the programs and tests find it
# beside themselves, `install` installs it, and two build folders never write the
# same files. The drawings are redone whenever the generator changes; remove
# <build>/resources.stamp to have them redrawn by hand.
find_package(Qt6 6.4 REQUIRED COMPONENTS Svg)

file(GLOB _generator_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/generator/*.cpp)
add_executable(inkora-resources ${_generator_sources})
target_link_libraries(inkora-resources PRIVATE Qt6::Core Qt6::Gui Qt6::Svg PkgConfig::OPENJP2)
target_include_directories(inkora-resources PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(inkora-resources PRIVATE inkora_warnings)
set_target_properties(inkora-resources PROPERTIES AUTOMOC OFF)

set(_resources_stamp ${CMAKE_BINARY_DIR}/resources.stamp)
add_custom_command(
  OUTPUT ${_resources_stamp}
  COMMAND inkora-resources ${INKORA_BUILD_RESOURCE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${_resources_stamp}
  DEPENDS inkora-resources
  COMMENT "Drawing the resource images"
  VERBATIM)

# The authored files, copied whenever they change. Not copied: the generator's
# sources and what older builds drew into the source tree (resources/.gitignore).
file(GLOB_RECURSE _authored RELATIVE ${CMAKE_SOURCE_DIR}/resources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/resources/*)
set(_copies)
foreach(_rel IN LISTS _authored)
  if(_rel MATCHES "^generator/|^[^/]+\\.bundle/images/|^[^/]+\\.(png|jpg)$|(^|/)\\.(gitignore|keep)$")
    continue()
  endif()
  set(_to ${INKORA_BUILD_RESOURCE_DIR}/${_rel})
  add_custom_command(
    OUTPUT ${_to}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/resources/${_rel} ${_to}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/${_rel}
    VERBATIM)
  list(APPEND _copies ${_to})
endforeach()
add_custom_target(inkora_resources ALL DEPENDS ${_resources_stamp} ${_copies})
# Everything that runs the program's code (tests included) finds them in place.
add_dependencies(inkora_core inkora_resources)
if(TARGET inkora_ext)
  add_dependencies(inkora_ext inkora_resources)
endif()
