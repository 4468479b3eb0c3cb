# Regenerates the asset pack with the four generators into WORK and checks that the files
# under ASSETS are exactly what they write: every generated file is committed byte for byte,
# and the generated folders (models, textures, fonts, sounds) hold nothing that no generator
# makes.
# Run by CTest as assets_reproducible; the variables come from tools/CMakeLists.txt.

# A script run with -P starts with old policies, under which the quoted "FONTGEN" below would
# be read as the variable (the tool's path) and the font never passed on.
cmake_minimum_required(VERSION 3.20)

foreach(var MODELGEN TEXGEN FONTGEN SOUNDGEN FONT ASSETS WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_assets.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

foreach(tool MODELGEN TEXGEN FONTGEN SOUNDGEN)
  set(command "${${tool}}" "${WORK}")
  if(tool STREQUAL "FONTGEN")
    list(APPEND command "${FONT}")
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_QUIET
                  ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${${tool}} failed (${result}): ${errors}")
  endif()
endforeach()

file(GLOB_RECURSE generated RELATIVE "${WORK}" "${WORK}/*")
list(SORT generated)
set(problems "")
foreach(name IN LISTS generated)
  if(NOT EXISTS "${ASSETS}/${name}")
    list(APPEND problems "not committed: assets/${name}")
    continue()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/${name}" "${ASSETS}/${name}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND problems "differs from the generator's output: assets/${name}")
  endif()
endforeach()

foreach(dir models textures fonts sounds)
  file(GLOB committed RELATIVE "${ASSETS}" "${ASSETS}/${dir}/*")
  foreach(name IN LISTS committed)
    list(FIND generated "${name}" found)
    if(found EQUAL -1)
      list(APPEND problems "no generator writes: assets/${name}")
    endif()
  endforeach()
endforeach()

list(LENGTH generated count)
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the asset pack is not what the generators write:\n  ${text}\n"
                      "Regenerate it as docs/assets.md describes.")
endif()
message(STATUS "all ${count} generated assets match")
