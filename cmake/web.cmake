# The browser build (Emscripten, configured with emcmake into its own build tree): the show, the
# kit and the data maker (src/dataset) as in the native program, the browser host (src/host/web) in place of
# the SDL, PNG and recorder parts. The static site it makes is <build>/site/.
file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
# The browser runs no other programs and writes no files for the viewer: of the capture room
# only the snapshots (kept by the page), the scaler's placing and the recording options remain,
# and the page refuses a recording (web/no_recorder.cpp says so should one get through).
list(FILTER web_sources EXCLUDE REGEX "/src/main\\.cpp$|/src/host/sdl/|/src/host/os/windows/|/src/kit/play/|/src/host/capture/windows/|/src/host/os/posix/rename_no_replace\\.cpp$")
list(FILTER web_sources EXCLUDE REGEX
     "/src/host/capture/(png|recorder|encoded_start|encoded_recording|raw_recording|recording_target|recording_clock|chunked_encoding|child_process|video_frames|wav_file|usable_processors)\\.cpp$")

set(site ${CMAKE_BINARY_DIR}/site)
add_executable(demo_web ${web_sources})
target_include_directories(demo_web PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/src/kit/include)
target_link_libraries(demo_web PRIVATE demo_exact_float)
target_compile_definitions(demo_web PRIVATE DEMO_VERSION="${PROJECT_VERSION}")
set_target_properties(demo_web PROPERTIES OUTPUT_NAME afterglow SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${site})
# Optimised for size: the page must stay small, and the show runs as fast as at -O2 there.
target_compile_options(demo_web PRIVATE -Os)
target_link_options(demo_web PRIVATE
  -Os
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IMPORTS=jsWaitUntil
  -sMODULARIZE -sEXPORT_NAME=createAfterglow -sENVIRONMENT=web,worker
  -sINVOKE_RUN=0 -sEXIT_RUNTIME
  -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=33554432
  -sEXPORTED_FUNCTIONS=_main,_webMakeData,_webPcKeys,_webPictureFit
  -sEXPORTED_RUNTIME_METHODS=callMain,FS,ENV,UTF8ToString)

# The page around the program; its index.html names each file with its content's hash.
file(GLOB page_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/host/web/page/*)
set(page_index ${CMAKE_SOURCE_DIR}/src/host/web/page/index.html)
list(REMOVE_ITEM page_files ${page_index})
# The text screen's font, from a console font of Debian's console-setup-linux.
find_program(DEMO_NODE NAMES node nodejs REQUIRED)
set(DEMO_CONSOLE_FONT /usr/share/consolefonts/Uni2-VGA16.psf.gz CACHE FILEPATH "8x16 PSF1 console font with a Unicode table")
add_custom_command(OUTPUT ${site}/font.js
  COMMAND ${DEMO_NODE} ${CMAKE_SOURCE_DIR}/cmake/web_font.mjs ${DEMO_CONSOLE_FONT} ${site}/font.js
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web_font.mjs ${DEMO_CONSOLE_FONT}
  COMMENT "Making the text screen's font")
# The icons and the web app manifest, from the show's own icon (the same code as mkdata --icons),
# made by a helper built for node.
file(GLOB icon_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/dataset/*.cpp)
list(FILTER icon_sources EXCLUDE REGEX "/dataset\\.cpp$")
add_executable(demo_web_icons ${CMAKE_SOURCE_DIR}/cmake/web_icons.cpp ${icon_sources})
target_include_directories(demo_web_icons PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(demo_web_icons PRIVATE demo_exact_float)
target_link_options(demo_web_icons PRIVATE -sENVIRONMENT=node -sNODERAWFS -sSINGLE_FILE)
add_custom_command(OUTPUT ${site}/icon-192.png ${site}/icon-512.png ${site}/manifest.webmanifest
  COMMAND ${DEMO_NODE} ${CMAKE_SOURCE_DIR}/cmake/web_icons.mjs $<TARGET_FILE:demo_web_icons> ${site}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web_icons.mjs demo_web_icons
  COMMENT "Making the site's icons and manifest")
# Save video's WebM muxer, from npm (scripts/setup.sh web installs it into cmake/web_muxer), with its licence.
set(DEMO_WEB_MUXER ${CMAKE_SOURCE_DIR}/cmake/web_muxer/node_modules/webm-muxer)
if(NOT EXISTS ${DEMO_WEB_MUXER}/build/webm-muxer.js)
  message(FATAL_ERROR "webm-muxer is not installed: run scripts/setup.sh web")
endif()
add_custom_command(OUTPUT ${site}/webm-muxer.js ${site}/webm-muxer.LICENSE
  COMMAND ${CMAKE_COMMAND} -E copy ${DEMO_WEB_MUXER}/build/webm-muxer.js ${site}/webm-muxer.js
  COMMAND ${CMAKE_COMMAND} -E copy ${DEMO_WEB_MUXER}/LICENSE ${site}/webm-muxer.LICENSE
  DEPENDS ${DEMO_WEB_MUXER}/build/webm-muxer.js ${DEMO_WEB_MUXER}/LICENSE
  COMMENT "Bundling the WebM muxer")
add_custom_command(OUTPUT ${site}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${page_files} ${site}
  COMMAND ${CMAKE_COMMAND} -DPAGE=${page_index} -DSITE=${site} -P ${CMAKE_SOURCE_DIR}/cmake/web_site.cmake
  DEPENDS ${page_files} ${page_index} ${CMAKE_SOURCE_DIR}/cmake/web_site.cmake ${site}/font.js demo_web
          ${site}/icon-192.png ${site}/manifest.webmanifest ${site}/webm-muxer.js
  COMMENT "Writing the page")
add_custom_target(web_page ALL DEPENDS ${site}/index.html)
