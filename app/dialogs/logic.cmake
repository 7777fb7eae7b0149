# The dialogs' portable logic (no Win32 header) as a library of its own, so that it is built
# and tested on every platform; the Windows program compiles the same files with the dialogs.
file(GLOB SFERION_DIALOG_LOGIC_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_logic.cpp)
add_library(sferion_dialog_logic STATIC ${SFERION_DIALOG_LOGIC_SOURCES})
target_link_libraries(sferion_dialog_logic PUBLIC sferion_core)
target_compile_options(sferion_dialog_logic PRIVATE -Wall -Wextra)

# Test programs of tests/app_logic link it.
file(GLOB dialog_logic_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/app_logic/*_test.cpp)
foreach(source ${dialog_logic_tests})
  get_filename_component(name ${source} NAME_WE)
  target_link_libraries(app_logic_${name} PRIVATE sferion_dialog_logic)
endforeach()
