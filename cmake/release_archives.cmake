# Writes the release archives: run by the release target as
#   cmake -DLOCMEX_RELEASE_CONFIG=<file> -P release_archives.cmake
# with the settings LocmexRelease.cmake wrote at configure time. Help files are taken
# from toolbox/ and modules from each platform's folder as they are now, so a new help
# file or a rebuilt cross build needs no new configure step.
cmake_minimum_required(VERSION 3.25)
include(${LOCMEX_RELEASE_CONFIG})
include(${CMAKE_CURRENT_LIST_DIR}/LocmexFolderLists.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/LocmexContents.cmake)

set(stage ${release_dir}/stage)
file(REMOVE_RECURSE ${stage})

function(put from to)
  get_filename_component(dir ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${from} ${to})
endfunction()

# The toolbox's functions, their private functions and Contents.m (whose version line
# configuring checked). A folder that leaves functions out gets a Contents.m of those it
# holds, and locmex.m (LocmexContents.cmake).
# put_help(<folder> [<file left out>...])
function(put_help to_dir)
  set(left_out ${ARGN})
  file(GLOB help RELATIVE ${source_dir}/toolbox ${source_dir}/toolbox/*.m ${source_dir}/toolbox/private/*.m)
  set(shipped "")
  foreach(file ${help})
    if(NOT file IN_LIST left_out)
      put(${source_dir}/toolbox/${file} ${to_dir}/${file})
      if(file MATCHES "^([^/]+)\\.m$")
        list(APPEND shipped ${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
  if(left_out)
    file(REMOVE ${to_dir}/Contents.m)
    locmex_write_contents(${to_dir} ${source_dir}/toolbox/Contents.m ${shipped})
  endif()
endfunction()

# Archives <stage>/<folder>: the same files give the same bytes, whoever makes them and
# whenever (names sorted, every entry dated on the release day, fixed modes and owner,
# no gzip time stamp).
function(make_archive archive folder)
  file(REMOVE ${archive})
  execute_process(
    COMMAND ${python} ${source_dir}/cmake/write_archive.py ${archive} ${stage} ${folder} ${date}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "release: could not write ${archive}")
  endif()
endfunction()

# locmex/: help, texts, pages, every platform's modules in their build folder's layout,
# sources.
set(top ${stage}/locmex)
put_help(${top})
put(${source_dir}/LICENSE ${top}/LICENSE)
put(${source_dir}/NEWS ${top}/NEWS)
# The reference pages, and info.xml, which puts them in MATLAB's documentation browser.
file(GLOB pages RELATIVE ${docs_dir} ${docs_dir}/html/*)
foreach(file info.xml ${pages})
  put(${docs_dir}/${file} ${top}/${file})
endforeach()

set(included "")
set(missing "")
locmex_folder_list(builds build)
foreach(ext ${build_KEYS})
  set(dir ${build_${ext}})
  set(files "")
  if(IS_DIRECTORY ${dir})
    file(GLOB_RECURSE files RELATIVE ${dir} ${dir}/*.${ext})
  endif()
  if(NOT files)
    message(WARNING "release: no .${ext} modules in ${dir}")
    continue()
  endif()
  foreach(file ${files})
    put(${dir}/${file} ${top}/${file})
  endforeach()
  list(APPEND included ${ext})
endforeach()
foreach(ext ${platforms})
  if(NOT ext IN_LIST included)
    list(APPEND missing ${ext})
  endif()
endforeach()

foreach(file ${sources})
  put(${source_dir}/${file} ${top}/src/${file})
endforeach()

# INSTALL.txt lists the platforms this copy holds; a copy made without some says so.
file(READ ${source_dir}/package/INSTALL.txt text)
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(kept "")
set(left_out "")
foreach(line IN LISTS lines)
  if(line MATCHES "^    \\.(mex[a-z0-9]+) " AND NOT CMAKE_MATCH_1 IN_LIST included)
    string(APPEND left_out "${line}\n")
  else()
    set(kept "${kept};${line}")
  endif()
endforeach()
string(REGEX REPLACE "^;" "" kept "${kept}")
list(JOIN kept "\n" text)
if(left_out)
  string(REPLACE "@LOCMEX_PLATFORMS_LEFT_OUT@" "\nThis copy was made without the modules of\n\n${left_out}\nthere, build them from the sources in src/ with locmex_build (below)." text "${text}")
else()
  string(REPLACE "\n@LOCMEX_PLATFORMS_LEFT_OUT@" "" text "${text}")
endif()
string(REPLACE "<semicolon>" ";" text "${text}")
file(WRITE ${top}/INSTALL.txt "${text}")

file(GLOB_RECURSE files RELATIVE ${top} ${top}/*)
list(SORT files)
set(sums "")
foreach(file ${files})
  file(SHA256 ${top}/${file} hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${top}/SHA256SUMS "${sums}")
make_archive(${release_dir}/locmex-${version}.zip locmex)

# The Octave package: pkg compiles src/ with its Makefile and installs inst/.
set(pkg ${stage}/locmex-${version})
put(${generated}/DESCRIPTION ${pkg}/DESCRIPTION)
put(${source_dir}/package/post_install.m ${pkg}/post_install.m)
put(${source_dir}/LICENSE ${pkg}/COPYING)
put(${source_dir}/NEWS ${pkg}/NEWS)
put_help(${pkg}/inst locmex_build.m)
# The same pages (locmex_build's too: the overview links every page), without MATLAB's
# table of contents.
foreach(file ${pages})
  if(file MATCHES "\\.html$")
    put(${docs_dir}/${file} ${pkg}/inst/${file})
  endif()
endforeach()
# pkg's categories and functions are those of the package's Contents.m.
file(READ ${pkg}/inst/Contents.m contents)
locmex_package_index(index "${contents}")
file(WRITE ${pkg}/INDEX "${index}")
put(${generated}/Makefile ${pkg}/src/Makefile)
foreach(file ${package_sources})
  put(${source_dir}/${file} ${pkg}/src/${file})
endforeach()
make_archive(${release_dir}/locmex-${version}.tar.gz locmex-${version})

list(JOIN included ", " included)
message(STATUS "release: ${release_dir}/locmex-${version}.zip (${included})")
message(STATUS "release: ${release_dir}/locmex-${version}.tar.gz (GNU Octave package)")
if(missing)
  list(JOIN missing ", " missing)
  message(WARNING "release: partial, without the ${missing} modules; the release check refuses it")
endif()
