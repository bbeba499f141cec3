# Source lists. src/platform/ is the platform library, built once for both programs.
# Every other .cpp under src/ belongs to the application's library except the two
# program entries. The photo-editing program's library is built from the folders it
# shares with the application plus the single files listed below.
file(GLOB_RECURSE _all_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
set(INKORA_APP_MAIN ${CMAKE_SOURCE_DIR}/src/shell/main.cpp)
set(INKORA_EXT_MAIN ${CMAKE_SOURCE_DIR}/src/photo-extension/main.cpp)
list(REMOVE_ITEM _all_sources ${INKORA_APP_MAIN} ${INKORA_EXT_MAIN})
set(INKORA_PLATFORM_SOURCES)
set(INKORA_PLATFORM_WEB_SOURCES)
set(INKORA_CORE_SOURCES)
foreach(_f IN LISTS _all_sources)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/src ${_f})
  # The web pages are a library of their own: only the programs that show web
  # pages link it (and the web engine with it).
  if(_rel MATCHES "^platform/web/")
    list(APPEND INKORA_PLATFORM_WEB_SOURCES ${_f})
  elseif(_rel MATCHES "^platform/")
    list(APPEND INKORA_PLATFORM_SOURCES ${_f})
  else()
    list(APPEND INKORA_CORE_SOURCES ${_f})
  endif()
endforeach()

# Folders compiled in full for the photo-editing program.
set(INKORA_EXT_FOLDERS base settings ui canvas tools text overlays color)
# Single files of other folders that the photo-editing program also carries
# (paths relative to src/). Add to this list as those classes are written.
set(INKORA_EXT_FILES sources/ScreenScrollView.cpp
    sources/CustomImagePickerViewController.cpp sources/CameraCaptureView.cpp sources/PictureReader.cpp
    extensions/InkoraExtensionViewController.cpp extensions/PhotoLoader.cpp
    extensions/PhotoEditProgram.cpp extensions/KeyboardView.cpp
    effects/ImageEditorViewController.cpp effects/CropOverlayView.cpp)
# Files of the shared folders that belong to the application only.
set(INKORA_EXT_EXCLUDE tools/LegendViewController.cpp tools/LegendTableViewCell.cpp tools/LegendPickerViewController.cpp
    text/FontPackRequest.cpp text/FontsTableViewController.cpp
    ui/HtmlLabel.cpp ui/SafeUIWebView.cpp ui/WebViewViewController.cpp ui/VideoViewController.cpp)

set(INKORA_EXT_SOURCES)
foreach(_f IN LISTS INKORA_CORE_SOURCES)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/src ${_f})
  string(REGEX MATCH "^[^/]+" _top "${_rel}")
  if((_top IN_LIST INKORA_EXT_FOLDERS OR _rel IN_LIST INKORA_EXT_FILES) AND NOT _rel IN_LIST INKORA_EXT_EXCLUDE)
    list(APPEND INKORA_EXT_SOURCES ${_f})
  endif()
endforeach()
