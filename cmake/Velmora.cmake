# Helpers shared by every folder's build.

# Compile definitions every target sees.
set(VELMORA_DEFINITIONS QT_NO_FOREACH)
if(VELMORA_DEVELOPER_SWITCHES)
  list(APPEND VELMORA_DEFINITIONS VELMORA_DEVELOPER_SWITCHES=1)
else()
  list(APPEND VELMORA_DEFINITIONS VELMORA_DEVELOPER_SWITCHES=0)
endif()
if(VELMORA_SHARING)
  list(APPEND VELMORA_DEFINITIONS VELMORA_SHARING=1)
else()
  list(APPEND VELMORA_DEFINITIONS VELMORA_SHARING=0)
endif()

set(VELMORA_PCH "${PROJECT_SOURCE_DIR}/src/pch.h")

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
  target_precompile_headers(${name} PRIVATE ${VELMORA_PCH})
endfunction()
