# xmkit, the sound kit as a library of its own: the XM loader, replayer and mixer with their C API
# (src/kit/include/xmkit/xmkit.h), shared (libxmkit.so.1) and static (libxmkit.a), linking nothing
# but the C and C++ runtimes; and xmkit_play (xmkit_play.h), which plays a handle to the sound
# device through SDL2, when SDL2 is there. Included from the project's top CMakeLists, so every
# path here starts from the folder that holds it, wherever the project is added from.
set(XMKIT_VERSION 1.0.0)
set(XMKIT_SOVERSION 1)
set(xmkit_root ${CMAKE_CURRENT_SOURCE_DIR})
set(xmkit_public_headers ${xmkit_root}/src/kit/include/xmkit/xmkit.h ${xmkit_root}/src/kit/include/xmkit/xmkit_play.h)

file(GLOB xmkit_sources CONFIGURE_DEPENDS
     ${xmkit_root}/src/kit/format/*.cpp ${xmkit_root}/src/kit/replay/*.cpp
     ${xmkit_root}/src/kit/mix/*.cpp ${xmkit_root}/src/kit/api/*.cpp)
# The one piece of the host that reading a module by its path takes (libc only).
list(APPEND xmkit_sources ${xmkit_root}/src/host/pc/input_file.cpp)
# ... with the operating system's form of the file calls it makes (src/host/os).
if(WIN32)
  list(APPEND xmkit_sources ${xmkit_root}/src/host/os/windows/files.cpp ${xmkit_root}/src/host/os/windows/wide.cpp)
else()
  list(APPEND xmkit_sources ${xmkit_root}/src/host/os/posix/files.cpp)
endif()
file(GLOB xmkit_play_sources CONFIGURE_DEPENDS ${xmkit_root}/src/kit/play/*.cpp)
list(APPEND xmkit_play_sources ${xmkit_root}/src/host/sdl/audio_sdl.cpp)

# xmkit_target(NAME SHARED|STATIC SOURCES...): one form of a library, its C API the only symbols a
# shared one exports.
function(xmkit_target name kind)
  add_library(${name} ${kind} ${ARGN})
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${xmkit_root}/src/kit/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${xmkit_root}/src)
  # The kit's own headers for the show's kit and tests in this tree (kit/replay/player.h ...).
  target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${xmkit_root}/src>)
  target_compile_features(${name} PUBLIC cxx_std_20)
  # No fused multiply-add: the same output on every machine.
  target_compile_options(${name} PRIVATE -ffp-contract=off)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                        VERSION ${XMKIT_VERSION} SOVERSION ${XMKIT_SOVERSION})
  if(kind STREQUAL SHARED)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  demo_fuzz_library(${name})
endfunction()

# Built by itself on Debian, the libraries go where its multiarch layout keeps them
# (lib/x86_64-linux-gnu), under the packages' /usr as under any other prefix.
if(PROJECT_IS_TOP_LEVEL AND NOT WIN32 AND NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE
   AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "object code libraries (lib)")
endif()
include(GNUInstallDirs)
xmkit_target(xmkit SHARED ${xmkit_sources})
xmkit_target(xmkit_static STATIC ${xmkit_sources})
set_target_properties(xmkit_static PROPERTIES OUTPUT_NAME xmkit)
add_library(xmkit::xmkit ALIAS xmkit)
add_library(xmkit::xmkit_static ALIAS xmkit_static)

# SDL2 as demo_sdl2: pkg-config's, or for Windows the cross build's own (scripts/windows_deps.sh),
# a DLL beside the programs, which keep their own main (console programs) instead of SDL's.
if(WIN32)
  find_package(SDL2 QUIET CONFIG)
  if(TARGET SDL2::SDL2)
    add_library(demo_sdl2 INTERFACE)
    target_link_libraries(demo_sdl2 INTERFACE SDL2::SDL2)
    target_compile_definitions(demo_sdl2 INTERFACE SDL_MAIN_HANDLED)
  endif()
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(SDL2 QUIET IMPORTED_TARGET sdl2)
  endif()
  if(TARGET PkgConfig::SDL2)
    add_library(demo_sdl2 INTERFACE)
    target_link_libraries(demo_sdl2 INTERFACE PkgConfig::SDL2)
  endif()
endif()
if(TARGET demo_sdl2)
  xmkit_target(xmkit_play SHARED ${xmkit_play_sources})
  target_link_libraries(xmkit_play PUBLIC xmkit PRIVATE demo_sdl2)
  set_target_properties(xmkit_play PROPERTIES OUTPUT_NAME xmkit-play)
  # The programs in this tree (xmrender) link it whole.
  xmkit_target(xmkit_play_static STATIC ${xmkit_play_sources})
  target_link_libraries(xmkit_play_static PUBLIC xmkit_static PRIVATE demo_sdl2)
  add_library(xmkit::play ALIAS xmkit_play)
endif()

option(XMKIT_INSTALL "Install xmkit (headers, libraries, pkg-config and CMake package files)" ${PROJECT_IS_TOP_LEVEL})
if(XMKIT_INSTALL AND NOT DEMO_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/kit_install.cmake)
endif()
