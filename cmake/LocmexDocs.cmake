# The reference pages: docs/<name>.md, one per function Contents.m lists and locmex.md
# the overview, made into build/docs/html/<name>.html with Debian's python3-markdown;
# build/docs/info.xml and html/helptoc.xml (its table of contents, from Contents.m) put
# them in MATLAB's documentation browser. The release ships build/docs/ in the zip, and
# the pages in the Octave package; build/octave/html/ holds them too.
#
# Sets LOCMEX_DOCS_DIR and the target docs.
include(${CMAKE_CURRENT_LIST_DIR}/LocmexContents.cmake)
set(LOCMEX_DOCS_DIR ${CMAKE_BINARY_DIR}/docs)

include(${CMAKE_CURRENT_LIST_DIR}/LocmexFindPython.cmake)
locmex_find_python(LOCMEX_MARKDOWN_PYTHON markdown)
if(NOT LOCMEX_MARKDOWN_PYTHON)
  message(FATAL_ERROR "locmex: the reference pages need Python's markdown module (Debian: python3-markdown)")
endif()

file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
set(pages "")
foreach(source ${sources})
  get_filename_component(name ${source} NAME_WE)
  set(page ${LOCMEX_DOCS_DIR}/html/${name}.html)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPYTHON=${LOCMEX_MARKDOWN_PYTHON} -DSOURCE=${source} -DOUTPUT=${page}
            -P ${PROJECT_SOURCE_DIR}/cmake/make_page.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/make_page.cmake
    COMMENT "Reference page ${name}.html"
    VERBATIM)
  list(APPEND pages ${page})
  # build/octave/ is a toolbox folder of its own: the help files name html/ beside them.
  if(LOCMEX_OCTAVE)
    set(copy ${LOCMEX_OCTAVE_DIR}/html/${name}.html)
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${copy}
      DEPENDS ${page}
      VERBATIM)
    list(APPEND pages ${copy})
  endif()
endforeach()
add_custom_target(docs ALL DEPENDS ${pages})

configure_file(${PROJECT_SOURCE_DIR}/docs/info.xml ${LOCMEX_DOCS_DIR}/info.xml COPYONLY)
set(contents ${PROJECT_SOURCE_DIR}/toolbox/Contents.m)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${contents})
file(READ ${contents} text)
locmex_help_toc(toc "${text}")
file(CONFIGURE OUTPUT ${LOCMEX_DOCS_DIR}/html/helptoc.xml CONTENT "${toc}" @ONLY)
