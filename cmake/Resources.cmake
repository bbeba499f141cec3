# The program's images, masks, textures and data files are drawn by our own
# generator (resources/generator/), which the build runs into resources/ of the
# source tree, where the program finds them when run from the build tree and
# from where they are installed. The generated files are not kept in git
# (resources/.gitignore); they are redrawn whenever the generator changes.
# Remove <build>/resources.stamp to have them redrawn by hand.
find_package(Qt6 6.4 REQUIRED COMPONENTS Svg)

file(GLOB _generator_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/generator/*.cpp)
add_executable(inkora-resources ${_generator_sources})
target_link_libraries(inkora-resources PRIVATE Qt6::Core Qt6::Gui Qt6::Svg PkgConfig::OPENJP2)
target_include_directories(inkora-resources PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(inkora-resources PRIVATE -Wall -Wextra -Wno-unused-parameter)
set_target_properties(inkora-resources PROPERTIES AUTOMOC OFF)

set(_resources_stamp ${CMAKE_BINARY_DIR}/resources.stamp)
add_custom_command(
  OUTPUT ${_resources_stamp}
  COMMAND inkora-resources ${CMAKE_SOURCE_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E touch ${_resources_stamp}
  DEPENDS inkora-resources
  COMMENT "Drawing the resource images"
  VERBATIM)
add_custom_target(inkora_resources ALL DEPENDS ${_resources_stamp})
# Everything that runs the program's code (tests included) finds them in place.
add_dependencies(inkora_core inkora_resources)
if(TARGET inkora_ext)
  add_dependencies(inkora_ext inkora_resources)
endif()
