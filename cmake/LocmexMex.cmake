# The modules and their builds. modules.tsv holds one row per module and build; the
# build at hand is LOCMEX_MEX_EXT (mexa64 unless a toolchain file sets another).
#
# add_mex(<target> SOURCES <src>... [LINK <target>...])
#   Builds the module of table row (<target>, LOCMEX_MEX_EXT), when there is one: a
#   prefix-less <function>.<ext> that exports only its entry points, with the interface
#   level, version words, error style and definitions of that row. It links the host's
#   libmx/libmex (the embedded stand-in here; text stubs of them in a macOS build)
#   exactly as it would link MATLAB's.
# add_mex(<target> SOURCES <src>... API 730|700 OUTPUT_DIR <dir> [FUNCTION <name>]
#         [LINK <target>...] [DEFINITIONS <def>...])
#   A module outside the table (test probes, other arithmetic for the tests): no version
#   export, identifiers kept; its file is named after FUNCTION, else the target.
# locmex_check_module_table()
#   Fails the configure step when a row names a target no add_mex registered.
# locmex_macos_host_stubs(<header>)
#   macOS: the imported targets mx and mex, text stubs written from <header>.

set(LOCMEX_MODULE_TABLE ${PROJECT_SOURCE_DIR}/modules.tsv)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LOCMEX_MODULE_TABLE})

# Reads the table once: LOCMEX_ROWS lists "target|build"; each row's fields land in
# LOCMEX_ROW_<target>_<build>_<FIELD>.
function(locmex_read_module_table)
  file(STRINGS ${LOCMEX_MODULE_TABLE} lines)
  set(rows "")
  set(targets "")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" f "${line}")
    list(LENGTH f count)
    if(NOT count EQUAL 9)
      message(FATAL_ERROR "modules.tsv: a row needs 9 fields: ${line}")
    endif()
    list(GET f 0 target)
    list(GET f 2 build)
    set(key ${target}_${build})
    if("${target}|${build}" IN_LIST rows)
      message(FATAL_ERROR "modules.tsv: ${target} has two ${build} rows")
    endif()
    list(APPEND rows "${target}|${build}")
    list(APPEND targets ${target})
    set(i 0)
    foreach(field TARGET FUNCTION BUILD LEVEL RELEASE API ENTRY ERRORS DEFINES)
      list(GET f ${i} value)
      set(LOCMEX_ROW_${key}_${field} ${value} PARENT_SCOPE)
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES targets)
  set(LOCMEX_ROWS ${rows} PARENT_SCOPE)
  set(LOCMEX_TABLE_TARGETS ${targets} PARENT_SCOPE)
endfunction()
locmex_read_module_table()

# Windows runtime of everything but the modules (add_mex links those statically). The
# host's errors are C++ exceptions thrown in libmex and caught in libmx, through the
# module's frames. x86-64 unwinds by SEH, which crosses static copies of the runtime;
# i386 unwinds by DWARF-2 tables, which every DLL (a static module too) registers with
# libgcc's DLL when one is loaded, so there the host and the test programs take that DLL.
if(WIN32)
  set(not_module "$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,MODULE_LIBRARY>>")
  if(LOCMEX_MEX_EXT STREQUAL "mexw32")
    add_link_options("$<${not_module}:-shared-libgcc>" "$<${not_module}:-static-libstdc++>")
    # Beside the programs that load them; libgcc's DLL needs the thread library's.
    foreach(dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT IS_ABSOLUTE "${path}")
        message(FATAL_ERROR "locmex: ${CMAKE_CXX_COMPILER} has no ${dll}")
      endif()
      configure_file(${path} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dll} COPYONLY)
    endforeach()
  else()
    add_link_options("$<${not_module}:-static>")
  endif()
endif()

# The functions built here (the earlier pix_bin build shares its function's name).
set(LOCMEX_FUNCTIONS "")
foreach(row ${LOCMEX_ROWS})
  string(REPLACE "|" ";" parts ${row})
  list(GET parts 0 target)
  list(GET parts 1 build)
  if(build STREQUAL LOCMEX_MEX_EXT AND target STREQUAL LOCMEX_ROW_${target}_${build}_FUNCTION)
    list(APPEND LOCMEX_FUNCTIONS ${target})
  endif()
endforeach()

function(add_mex name)
  cmake_parse_arguments(MEX "" "API;OUTPUT_DIR;FUNCTION" "SOURCES;LINK;DEFINITIONS" ${ARGN})
  set(target ${name})
  set(key ${target}_${LOCMEX_MEX_EXT})
  if(MEX_API)
    # Outside the table: a test module.
    set(function ${name})
    if(MEX_FUNCTION)
      set(function ${MEX_FUNCTION})
    endif()
    set(level ${MEX_API})
    set(release -)
    set(entry mexFunction)
    set(definitions ${MEX_DEFINITIONS})
    set(out_dir ${MEX_OUTPUT_DIR})
  else()
    if(NOT target IN_LIST LOCMEX_TABLE_TARGETS)
      message(FATAL_ERROR "add_mex(${target}): modules.tsv has no row for it")
    endif()
    set_property(GLOBAL APPEND PROPERTY LOCMEX_REGISTERED_MODULES ${target})
    if(NOT DEFINED LOCMEX_ROW_${key}_FUNCTION)
      return()  # not built on this platform
    endif()
    set_property(GLOBAL APPEND PROPERTY LOCMEX_BUILT_MODULES ${target})
    set(function ${LOCMEX_ROW_${key}_FUNCTION})
    set(level ${LOCMEX_ROW_${key}_LEVEL})
    set(release ${LOCMEX_ROW_${key}_RELEASE})
    set(entry ${LOCMEX_ROW_${key}_ENTRY})
    set(definitions "")
    if(NOT LOCMEX_ROW_${key}_DEFINES STREQUAL "-")
      string(REPLACE "," ";" definitions ${LOCMEX_ROW_${key}_DEFINES})
    endif()
    if(LOCMEX_ROW_${key}_ERRORS STREQUAL "message")
      list(APPEND definitions LOCMEX_MESSAGE_ONLY_ERRORS)
    elseif(NOT LOCMEX_ROW_${key}_ERRORS STREQUAL "id")
      message(FATAL_ERROR "modules.tsv: ${target} ${LOCMEX_MEX_EXT}: errors must be id or message")
    endif()
    # A build that shares its function's name goes to a folder of its own.
    set(out_dir ${LOCMEX_MEX_DIR})
    if(NOT target STREQUAL function)
      set(out_dir ${LOCMEX_MEX_DIR}/earlier)
    endif()
  endif()
  if(NOT level MATCHES "^(730|700)$")
    message(FATAL_ERROR "add_mex(${target}): level must be 730 or 700")
  endif()

  set(sources ${MEX_SOURCES})
  set(exports ${entry})
  if(NOT release STREQUAL "-")
    list(APPEND sources ${PROJECT_SOURCE_DIR}/host/api_version.cpp)
    list(APPEND exports mexfilerequiredapiversion)
    list(APPEND definitions LOCMEX_API_RELEASE=${release} LOCMEX_API_WORD=${LOCMEX_ROW_${key}_API})
  endif()
  add_library(${target} MODULE ${sources})
  target_link_libraries(${target} PRIVATE locmex_host ${MEX_LINK} mx mex)
  target_compile_definitions(${target} PRIVATE LOCMEX_API_${level} ${definitions})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".${LOCMEX_MEX_EXT}" OUTPUT_NAME ${function}
    LIBRARY_OUTPUT_DIRECTORY ${out_dir}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    # The host has libmx/libmex loaded already; a module must not carry a build path.
    SKIP_BUILD_RPATH ON)
  locmex_export_only(${target} "${exports}")
  if(WIN32)
    if(MEX_API AND LOCMEX_MEX_EXT STREQUAL "mexw32")
      # A test module throws C++ exceptions of its own, which on i386 unwind only where
      # its frames are registered: with libgcc's DLL, as the host's are (see above).
      target_link_options(${target} PRIVATE -shared-libgcc -static-libstdc++)
    else()
      # A user's MATLAB has no MinGW runtime DLLs beside it: the module carries its own.
      target_link_options(${target} PRIVATE -static)
    endif()
  endif()
endfunction()

# Exports exactly the given names and nothing else.
function(locmex_export_only target exports)
  if(LOCMEX_MEX_EXT STREQUAL "mexa64")
    # ELF: every export under symbol version MEX.
    list(JOIN exports ";\n    " names)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.map)
    file(CONFIGURE OUTPUT ${script} CONTENT "MEX {\n  global:\n    ${names};\n  local:\n    *;\n};\n")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,--no-undefined -Wl,--as-needed)
  elseif(LOCMEX_MEX_EXT MATCHES "^mexmac")
    # Mach-O: a bundle exporting the names with the format's underscore; two-level
    # namespace (each import bound to its library), every import resolved at link time,
    # and no library kept that the module does not call.
    list(TRANSFORM exports PREPEND "_")
    list(JOIN exports "\n" names)
    set(list ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.txt)
    file(CONFIGURE OUTPUT ${list} CONTENT "${names}\n")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list})
    target_link_options(${target} PRIVATE -Wl,-exported_symbols_list,${list} -Wl,-undefined,error
                        -Wl,-dead_strip -Wl,-dead_strip_dylibs)
    if(LOCMEX_MEX_EXT STREQUAL "mexmaca64")
      # arm64 macOS runs no unsigned code; the linker's ad-hoc signature covers the file as written.
      target_link_options(${target} PRIVATE -Wl,-adhoc_codesign)
    endif()
  elseif(LOCMEX_MEX_EXT MATCHES "^mexw(64|32)$")
    # PE: a module definition file alone names the exports (a dllexport in the sources
    # would add a plain mexFunction beside an _mexFunction). The gateway's C symbol is
    # always mexFunction; an entry of another name exports it under that name.
    set(lines "")
    foreach(name ${exports})
      if(name MATCHES "^(mexFunction|mexfilerequiredapiversion)$")
        string(APPEND lines "  ${name}\n")
      else()
        string(APPEND lines "  ${name}=mexFunction\n")
      endif()
    endforeach()
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.def)
    file(CONFIGURE OUTPUT ${def} CONTENT "EXPORTS\n${lines}")
    # A linker input, not a source: a module built from this one's sources gets its own.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
    target_link_options(${target} PRIVATE ${def} -Wl,--no-undefined)
  else()
    message(FATAL_ERROR "add_mex(${target}): no export rule for ${LOCMEX_MEX_EXT}")
  endif()
endfunction()

# macOS: libmx and libmex as text stubs, written from the declarations of <header> (our
# mex_host.h): every mx* call goes to libmx, every mex* call to libmex, each call of the
# interface levels under both its _730 and its _700 name; the module's own exports are
# left out. Defines the imported targets mx and mex the modules link.
function(locmex_macos_host_stubs header)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(READ ${header} text)
  string(REGEX MATCHALL "#define ([A-Za-z0-9_]+) LOCMEX_MEX_NAME" leveled "${text}")
  list(TRANSFORM leveled REPLACE "#define ([A-Za-z0-9_]+) LOCMEX_MEX_NAME" "\\1")
  string(FIND "${text}" "// locmex-api-begin" begin)
  string(FIND "${text}" "// locmex-api-end" end)
  if(begin EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "${header}: no locmex-api-begin ... locmex-api-end lines to take the host calls from")
  endif()
  # From the line after the begin marker.
  string(SUBSTRING "${text}" ${begin} -1 block)
  string(FIND "${block}" "\n" first_line_end)
  math(EXPR length "${end} - ${begin} - ${first_line_end}")
  string(SUBSTRING "${block}" ${first_line_end} ${length} block)
  string(REPLACE ";" "," block "${block}")
  string(REPLACE "\n" ";" lines "${block}")
  set(mx "")
  set(mex "")
  foreach(line ${lines})
    if(line MATCHES "LOCMEX_EXPORT" OR NOT line MATCHES "([A-Za-z_][A-Za-z0-9_]*)\\(")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(names ${name})
    if(name IN_LIST leveled)
      set(names ${name}_730 ${name}_700)
    endif()
    if(name MATCHES "^mx")
      list(APPEND mx ${names})
    elseif(name MATCHES "^mex")
      list(APPEND mex ${names})
    else()
      message(FATAL_ERROR "${header}: ${name} belongs to neither libmx nor libmex")
    endif()
  endforeach()
  set(dir ${CMAKE_BINARY_DIR}/host)
  foreach(lib mx mex)
    if(NOT ${lib})
      message(FATAL_ERROR "${header}: no lib${lib} call found")
    endif()
    list(TRANSFORM ${lib} PREPEND "_")
    list(JOIN ${lib} ", " symbols)
    # Version 0: the module asks no minimum version of the host's libraries.
    file(CONFIGURE OUTPUT ${dir}/lib${lib}.tbd CONTENT "--- !tapi-tbd
tbd-version:     4
targets:         [ x86_64-macos, arm64-macos ]
install-name:    '@rpath/lib${lib}.dylib'
current-version: 0
compatibility-version: 0
exports:
  - targets:         [ x86_64-macos, arm64-macos ]
    symbols:         [ ${symbols} ]
...
")
    add_library(${lib} SHARED IMPORTED GLOBAL)
    set_target_properties(${lib} PROPERTIES IMPORTED_LOCATION ${dir}/lib${lib}.tbd)
  endforeach()
endfunction()

# Also sets LOCMEX_BUILT_MODULES, the module targets of this build.
macro(locmex_check_module_table)
  get_property(registered GLOBAL PROPERTY LOCMEX_REGISTERED_MODULES)
  foreach(target ${LOCMEX_TABLE_TARGETS})
    if(NOT target IN_LIST registered)
      message(FATAL_ERROR "modules.tsv names ${target}, but no CMakeLists.txt builds it")
    endif()
  endforeach()
  get_property(LOCMEX_BUILT_MODULES GLOBAL PROPERTY LOCMEX_BUILT_MODULES)
endmacro()

# A static core library: plain functions, no host header on its include path.
function(add_core name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC locmex_common)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# Sources of a target as absolute paths.
function(locmex_target_sources target out)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(result "")
  foreach(s ${srcs})
    if(NOT IS_ABSOLUTE ${s})
      set(s ${dir}/${s})
    endif()
    list(APPEND result ${s})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The gateway sources of module <name> plus those of the static cores it links, without
# the API-version export: what the Octave modules and the Python package compile.
function(locmex_module_sources name out)
  locmex_target_sources(${name} srcs)
  list(FILTER srcs EXCLUDE REGEX "/host/api_version\\.cpp$")
  get_target_property(links ${name} LINK_LIBRARIES)
  foreach(lib ${links})
    if(TARGET ${lib})
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        locmex_target_sources(${lib} core)
        list(APPEND srcs ${core})
      endif()
    endif()
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()
