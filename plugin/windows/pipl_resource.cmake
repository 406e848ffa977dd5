# The Windows modules carry the property list as the resource "PIPL" 16000.
# Its bytes come from the same generator as the Linux library's ".pipl"
# section, built here with the build machine's own compiler (the generator is
# a build step, not part of the module), so both carry identical lists.
enable_language(RC)
find_program(CORVANE_HOST_CXX NAMES c++ g++ REQUIRED)
set(pipl_generator ${CMAKE_CURRENT_BINARY_DIR}/corvane_pipl_host)
add_custom_command(
  OUTPUT ${CORVANE_PIPL_FILE}
  COMMAND ${CORVANE_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -I${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/pipl/pipl_gen.cpp -o ${pipl_generator}
  COMMAND ${pipl_generator} ${CORVANE_PIPL_FILE}
  DEPENDS pipl/pipl_gen.cpp ${PROJECT_SOURCE_DIR}/abi/filter_settings.h
  COMMENT "Writing the plug-in property list Corvane.pipl")

set(pipl_script ${CMAKE_CURRENT_BINARY_DIR}/corvane_pipl.rc)
file(WRITE ${pipl_script} "// The plug-in property list: type \"PIPL\", identifier 16000.\n16000 PIPL \"${CORVANE_PIPL_FILE}\"\n")
set_source_files_properties(${pipl_script} PROPERTIES OBJECT_DEPENDS ${CORVANE_PIPL_FILE})
set(CORVANE_PIPL_SOURCES ${pipl_script} ${CORVANE_PIPL_FILE})

# The module's one export, under its undecorated name (the C calling
# convention in both builds), and the module beside the programs in bin/.
function(windows_module_exports target)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/corvane.def)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endfunction()
