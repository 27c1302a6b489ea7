# The release, named and stamped with the project version: locmex-<version>.zip, one
# folder locmex/ with the modules of every platform given, the help files, the reference
# pages (html/, with info.xml for MATLAB's documentation browser), the sources for
# locmex_build and SHA256SUMS; and locmex-<version>.tar.gz, the GNU Octave package,
# which compiles the modules at pkg install exactly as the Octave build here does and
# carries the same pages.
#
# The release date is that of NEWS's newest entry, which must be this version, so a
# release made again later is the same release.
#
# Sets LOCMEX_RELEASE_DATE (yyyy-mm-dd), LOCMEX_RELEASE_COMPLETE (every platform's
# modules given: this build's and LOCMEX_CHECK_BUILDS' folders), LOCMEX_RELEASE_ZIP and
# LOCMEX_RELEASE_PACKAGE, and the target release, which writes both into build/release/.
# A release lacking platforms is still made, for trying it out; its check fails it.

# The target release of a native build with the Octave modules: the files a user's
# build needs are the Octave build's sources (every build's), their headers and the
# module table; the package's Makefile compiles them as the Octave build does.
function(locmex_add_release_target release_dir builds)
  set(sources modules.tsv)
  set(header_globs ${PROJECT_SOURCE_DIR}/host/*.h ${PROJECT_SOURCE_DIR}/common/*.h)
  set(rules "")
  set(modules "")
  string(REPLACE "${PROJECT_SOURCE_DIR}/" "" package_flags "${LOCMEX_OCTAVE_CXXFLAGS}")
  foreach(name ${LOCMEX_OCTAVE_MODULES})
    get_target_property(module_dir ${name} SOURCE_DIR)
    file(RELATIVE_PATH module_dir ${PROJECT_SOURCE_DIR} ${module_dir})
    list(APPEND header_globs ${PROJECT_SOURCE_DIR}/${module_dir}/*.h)
    set(srcs "")
    foreach(src ${LOCMEX_OCTAVE_SOURCES_${name}})
      file(RELATIVE_PATH src ${PROJECT_SOURCE_DIR} ${src})
      list(APPEND srcs ${src})
    endforeach()
    list(APPEND sources ${srcs})
    list(JOIN srcs " " srcs)
    list(JOIN LOCMEX_OCTAVE_DEFINES_${name} " " defines)
    string(APPEND rules "${name}.mex: ${srcs}\n"
           "\tCXXFLAGS=\"$(LOCMEX_CXXFLAGS)\" $(MKOCTFILE) --mex ${defines} -Ihost -Icommon -I${module_dir} ${srcs} -o $@\n\n")
    list(APPEND modules ${name}.mex)
  endforeach()
  file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${header_globs})
  list(APPEND sources ${headers})
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  # Files the flags name (the C library floor header) go into the package too.
  string(REGEX MATCHALL "-include [^ ]+" included "${package_flags}")
  set(package_sources ${sources})
  foreach(inc ${included})
    string(REGEX REPLACE "^-include " "" inc ${inc})
    if(IS_ABSOLUTE ${inc} OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${inc})
      message(FATAL_ERROR "locmex release: the Octave flags include ${inc}, which is outside the source tree")
    endif()
    list(APPEND package_sources ${inc})
  endforeach()

  set(generated ${release_dir}/generated)
  set(LOCMEX_PACKAGE_CXXFLAGS ${package_flags})
  list(JOIN modules " " LOCMEX_PACKAGE_MODULES)
  string(STRIP "${rules}" LOCMEX_PACKAGE_RULES)
  configure_file(${PROJECT_SOURCE_DIR}/package/Makefile.in ${generated}/Makefile @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/package/DESCRIPTION.in ${generated}/DESCRIPTION @ONLY)

  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(python ${Python3_EXECUTABLE})
  set(config ${generated}/release_config.cmake)
  file(CONFIGURE OUTPUT ${config} @ONLY CONTENT [[
set(version "@PROJECT_VERSION@")
set(python "@python@")
set(date "@LOCMEX_RELEASE_DATE@")
set(source_dir "@PROJECT_SOURCE_DIR@")
set(release_dir "@release_dir@")
set(generated "@generated@")
set(platforms "@LOCMEX_PLATFORMS@")
set(builds "@builds@")
set(sources "@sources@")
set(package_sources "@package_sources@")
set(docs_dir "@LOCMEX_DOCS_DIR@")
]])
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} -DLOCMEX_RELEASE_CONFIG=${config} -P ${PROJECT_SOURCE_DIR}/cmake/release_archives.cmake
    COMMENT "locmex ${PROJECT_VERSION} release archives"
    VERBATIM)
  add_dependencies(release ${LOCMEX_BUILT_MODULES} docs)
endfunction()

set(LOCMEX_PLATFORMS mexa64 mexw64 mexw32 mexmaci64 mexmaca64)

block(SCOPE_FOR VARIABLES PROPAGATE LOCMEX_RELEASE_DATE LOCMEX_RELEASE_COMPLETE LOCMEX_RELEASE_ZIP
      LOCMEX_RELEASE_PACKAGE)
  set(news ${PROJECT_SOURCE_DIR}/NEWS)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})
  file(STRINGS ${news} headings REGEX "^locmex ")
  if(NOT headings)
    message(FATAL_ERROR "NEWS has no entry; the newest goes first: locmex ${PROJECT_VERSION} (yyyy-mm-dd)")
  endif()
  list(GET headings 0 newest)
  if(NOT newest MATCHES "^locmex ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])\\)$")
    message(FATAL_ERROR "NEWS: the newest entry must be headed 'locmex <x.y.z> (<yyyy-mm-dd>)', not '${newest}'")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "NEWS: the newest entry is locmex ${CMAKE_MATCH_1}, but the project is ${PROJECT_VERSION}: "
                        "put the entry of ${PROJECT_VERSION}, with its release date, at the top of NEWS")
  endif()
  set(year ${CMAKE_MATCH_2})
  set(month ${CMAKE_MATCH_3})
  set(day ${CMAKE_MATCH_4})
  set(LOCMEX_RELEASE_DATE ${year}-${month}-${day})
  # MATLAB's ver reads dd-Mmm-yyyy from Contents.m.
  string(REGEX REPLACE "^0" "" month ${month})
  math(EXPR month "${month} - 1")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${month} month)
  set(LOCMEX_RELEASE_DATE_DMY ${day}-${month}-${year})

  # toolbox/Contents.m is what ver reads wherever a user puts the toolbox, so it carries
  # the real line itself and is held to the project version here.
  set(contents ${PROJECT_SOURCE_DIR}/toolbox/Contents.m)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${contents})
  set(version_line "% Version ${PROJECT_VERSION} ${LOCMEX_RELEASE_DATE_DMY}")
  file(STRINGS ${contents} contents_lines LIMIT_COUNT 2)
  list(GET contents_lines 1 contents_version)
  if(NOT contents_version STREQUAL version_line)
    message(FATAL_ERROR "toolbox/Contents.m: its second line is '${contents_version}'; "
                        "with the project version and NEWS's newest date it must be '${version_line}'")
  endif()
  # So does CITATION.cff, which citations copy.
  set(citation ${PROJECT_SOURCE_DIR}/CITATION.cff)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${citation})
  file(STRINGS ${citation} cited REGEX "^(version|date-released):")
  set(expected "version: ${PROJECT_VERSION};date-released: \"${LOCMEX_RELEASE_DATE}\"")
  if(NOT cited STREQUAL expected)
    list(JOIN cited " and " cited)
    list(JOIN expected " and " expected)
    message(FATAL_ERROR "CITATION.cff: it says ${cited}; with the project version and NEWS's newest date "
                        "it must say ${expected}")
  endif()
  # And meson.build, whose version the Python package carries.
  set(meson ${PROJECT_SOURCE_DIR}/meson.build)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${meson})
  file(STRINGS ${meson} meson_version REGEX "^  version: ")
  if(NOT meson_version STREQUAL "  version: '${PROJECT_VERSION}',")
    message(FATAL_ERROR "meson.build: its project version line is '${meson_version}'; "
                        "with the project version it must be '  version: '${PROJECT_VERSION}','")
  endif()

  # Every platform's module folder: this build's and those of LOCMEX_CHECK_BUILDS.
  set(builds "${LOCMEX_MEX_EXT}=${LOCMEX_MEX_DIR}")
  set(given ${LOCMEX_MEX_EXT})
  foreach(ext ${LOCMEX_CHECK_KEYS})
    if(NOT ext IN_LIST LOCMEX_PLATFORMS)
      list(JOIN LOCMEX_PLATFORMS ", " known)
      message(FATAL_ERROR "LOCMEX_CHECK_BUILDS: ${ext} is none of ${known}")
    endif()
    if(ext STREQUAL LOCMEX_MEX_EXT)
      message(FATAL_ERROR "LOCMEX_CHECK_BUILDS: ${ext} is this build's own")
    endif()
    list(APPEND given ${ext})
    list(APPEND builds "${ext}=${LOCMEX_CHECK_${ext}}")
  endforeach()
  set(missing ${LOCMEX_PLATFORMS})
  list(REMOVE_ITEM missing ${given})
  if(missing)
    set(LOCMEX_RELEASE_COMPLETE OFF)
  else()
    set(LOCMEX_RELEASE_COMPLETE ON)
  endif()

  set(release_dir ${CMAKE_BINARY_DIR}/release)
  set(LOCMEX_RELEASE_ZIP ${release_dir}/locmex-${PROJECT_VERSION}.zip)
  set(LOCMEX_RELEASE_PACKAGE ${release_dir}/locmex-${PROJECT_VERSION}.tar.gz)

  # A cross build's modules reach a release through a native build's LOCMEX_CHECK_BUILDS.
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  if(LOCMEX_SANITIZE OR NOT LOCMEX_OCTAVE)
    add_custom_target(release
      COMMAND ${CMAKE_COMMAND} -E echo "release: needs a build with LOCMEX_OCTAVE on and LOCMEX_SANITIZE off"
      COMMAND ${CMAKE_COMMAND} -E false
      VERBATIM)
    return()
  endif()
  if(missing)
    list(JOIN missing ", " missing)
    message(STATUS "locmex release: LOCMEX_CHECK_BUILDS gives no ${missing} folder: "
                   "the release target makes a partial archive, and the release check is off")
  endif()
  locmex_add_release_target(${release_dir} "${builds}")
endblock()
