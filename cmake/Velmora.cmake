# Helpers shared by every folder's build.

# Compile definitions every target sees.
set(VELMORA_DEFINITIONS QT_NO_FOREACH)
if(VELMORA_DEVELOPER_SWITCHES)
  list(APPEND VELMORA_DEFINITIONS VELMORA_DEVELOPER_SWITCHES=1)
else()
  list(APPEND VELMORA_DEFINITIONS VELMORA_DEVELOPER_SWITCHES=0)
endif()
if(VELMORA_IO_PROBE)
  list(APPEND VELMORA_DEFINITIONS VELMORA_IO_PROBE=1)
else()
  list(APPEND VELMORA_DEFINITIONS VELMORA_IO_PROBE=0)
endif()
if(VELMORA_SHARING)
  list(APPEND VELMORA_DEFINITIONS VELMORA_SHARING=1)
else()
  list(APPEND VELMORA_DEFINITIONS VELMORA_SHARING=0)
endif()

set(VELMORA_PCH "${PROJECT_SOURCE_DIR}/src/pch.h")

# With split debug information GCC still writes a name index (.debug_gnu_pubnames/pubtypes) into
# every object, for linkers that build a gdb index; nothing here uses it and in a test program it is
# over half the file. It goes from the archives and programs once they are made.
function(velmora_drop_name_index target)
  if(VELMORA_SPLIT_DEBUG_INFO AND CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.debug_gnu_pubnames --remove-section=.debug_gnu_pubtypes
              $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()

function(velmora_target_defaults target)
  target_compile_definitions(${target} PRIVATE ${VELMORA_DEFINITIONS})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()

# velmora_area_library(NAME DIR LIBS...): one static library from every .cpp in DIR
# (and its sub-folders), so a new source file needs no edit of the build.
function(velmora_area_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  velmora_target_defaults(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PUBLIC ${VELMORA_DEFINITIONS})
  target_link_libraries(${name} PUBLIC ${ARGN})
  velmora_drop_name_index(${name})
  # One precompiled header for every area: the first library made (the common one) compiles it,
  # the others load it, so the build keeps one copy instead of one per area.
  if(NOT TARGET velmora_common OR name STREQUAL "velmora_common")
    target_precompile_headers(${name} PRIVATE ${VELMORA_PCH})
  else()
    target_precompile_headers(${name} REUSE_FROM velmora_common)
  endif()
endfunction()
