# demo_layer(NAME DIR DEPS...): a static library of the .cpp files directly in DIR.
# Headers are included by their path below src/, e.g. "gfx/vga.h".
function(demo_layer name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
  if(DEMO_FUZZ)
    # Built only as far as a fuzz target needs it.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endif()
endfunction()
