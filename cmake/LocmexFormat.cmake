# The C++ files in the house style (.clang-format): the target format rewrites them in
# place, format_check fails on the first file that differs (CI runs it). clang-format 14
# is the version the style is checked with: another version formats some lines otherwise.
# Hand-aligned case tables sit between "// clang-format off" and "// clang-format on".
find_program(LOCMEX_CLANG_FORMAT NAMES clang-format-14)
if(NOT LOCMEX_CLANG_FORMAT)
  return()
endif()
set(format_globs "")
foreach(dir common host harness tools modules python tests bench cmake)
  list(APPEND format_globs ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
endforeach()
file(GLOB_RECURSE format_files CONFIGURE_DEPENDS ${format_globs})
list(SORT format_files)
add_custom_target(format
  COMMAND ${LOCMEX_CLANG_FORMAT} -i ${format_files}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "clang-format: the C++ files in the house style"
  VERBATIM)
add_custom_target(format_check
  COMMAND ${LOCMEX_CLANG_FORMAT} --dry-run --Werror ${format_files}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "clang-format: checking the C++ files against the house style"
  VERBATIM)
