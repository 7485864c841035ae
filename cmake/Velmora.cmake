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

# A fresh build (the test build, CI) spends most of its time parsing the same Qt headers once per
# source file: with unity builds an area's sources are compiled a batch at a time. Off by default,
# because an edit then recompiles its whole batch and a compiler cache seldom hits.
option(VELMORA_UNITY_BUILD "Compile each area's sources in batches (unity build)" OFF)
set(VELMORA_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")
# Files whose file-local names meet another file's of their batch (a constant, a small helper), as
# paths under src/: each compiles on its own. Batches follow the sorted file list, so a new file can
# bring two such files together: the test build (unity) then fails with a redefinition, and the
# later file of the two joins this list.
set(VELMORA_UNITY_OWN_FILES
  records/identity.cpp records/matcher_wordbag.cpp records/recordstidy.cpp
  audio/discs/dvdaudio_iso.cpp audio/discs/dvdaudio_lpcm.cpp audio/discs/dvdaudio_video.cpp audio/discs/dvdaudio_ways.cpp
  audio/discs/sacd_track.cpp
  library/families/familybuilder.cpp library/marks/notallhererows.cpp library/musichealth.cpp
  library/scan/library_scanfolder.cpp library/scan/lookneighbours.cpp library/scan/sourcehint.cpp
  librarian/librarian_genresteps.cpp
  app/window/playqueue_radio.cpp)

# With split debug information GCC still writes a name index (.debug_gnu_pubnames/pubtypes) into
# every object, for linkers that build a gdb index; nothing here uses it and in a test program it is
# over half the file. It goes from the archives and programs once they are made. Line tables alone
# (VELMORA_FULL_DEBUG_INFO off) come without it, and copying each file again would be time lost.
function(velmora_drop_name_index target)
  if(VELMORA_SPLIT_DEBUG_INFO AND VELMORA_FULL_DEBUG_INFO AND CMAKE_OBJCOPY)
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
  if(VELMORA_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH_SIZE})
    foreach(own ${VELMORA_UNITY_OWN_FILES})
      if("${PROJECT_SOURCE_DIR}/src/${own}" IN_LIST sources)
        set_source_files_properties("${PROJECT_SOURCE_DIR}/src/${own}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  # One precompiled header for every area: the first library made (the common one) compiles it,
  # the others load it, so the build keeps one copy instead of one per area.
  if(NOT TARGET velmora_common OR name STREQUAL "velmora_common")
    target_precompile_headers(${name} PRIVATE ${VELMORA_PCH})
  else()
    target_precompile_headers(${name} REUSE_FROM velmora_common)
  endif()
endfunction()
