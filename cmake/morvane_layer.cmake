# morvane_layer(TARGET [BELOW lib...]): the module code of the calling
# folder, its *.cpp files, as one static library that links only the layers
# BELOW it. Natively each layer is also linked alone with those layers into
# a shared object that may leave nothing undefined, so that a call into a
# layer above fails the build. Every layer is built as the module file is:
# without exceptions, with hidden symbols.
function(morvane_layer target)
  cmake_parse_arguments(LAYER "" "" "BELOW" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -fno-exceptions -fvisibility=hidden
                                           -fvisibility-inlines-hidden)
  target_link_libraries(${target} PRIVATE morvane_warnings PUBLIC ${LAYER_BELOW})
  set_property(GLOBAL APPEND PROPERTY MORVANE_LAYERS ${target})
  # Sanitizer runtimes belong to the executable, so their symbols are left
  # undefined in a shared object: no check there.
  if(NOT WIN32 AND NOT MORVANE_SANITIZE)
    add_library(${target}_alone SHARED $<TARGET_OBJECTS:${target}>)
    target_link_libraries(${target}_alone PRIVATE ${LAYER_BELOW})
    target_link_options(${target}_alone PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
