# Writes the release archives: run by the release target as
#   cmake -DLOCMEX_RELEASE_CONFIG=<file> -P release_archives.cmake
# with the settings LocmexRelease.cmake wrote at configure time. Help files are taken
# from toolbox/ and modules from each platform's folder as they are now, so a new help
# file or a rebuilt cross build needs no new configure step.
cmake_minimum_required(VERSION 3.25)
include(${LOCMEX_RELEASE_CONFIG})
include(${CMAKE_CURRENT_LIST_DIR}/LocmexFolderLists.cmake)

set(stage ${release_dir}/stage)
file(REMOVE_RECURSE ${stage})

function(put from to)
  get_filename_component(dir ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${from} ${to})
endfunction()

# The help files, with Contents.m stamped with version and date.
# put_help(<folder> [<file left out>...])
function(put_help to_dir)
  set(left_out ${ARGN})
  file(GLOB help RELATIVE ${source_dir}/toolbox ${source_dir}/toolbox/*.m)
  foreach(file ${help})
    if(file STREQUAL "Contents.m")
      put(${generated}/Contents.m ${to_dir}/${file})
    elseif(NOT file IN_LIST left_out)
      put(${source_dir}/toolbox/${file} ${to_dir}/${file})
    endif()
  endforeach()
endfunction()

# Archives <stage>/<folder> with its files in name order, each dated on the release day,
# so a release made again lists the same files with the same dates (the zip's access
# times and gzip's header still carry the day it was made).
function(make_archive archive folder flags format)
  file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/${folder}/*)
  list(SORT files)
  list(JOIN files "\n" listing)
  file(WRITE ${stage}/${folder}.files "${listing}\n")
  file(REMOVE ${archive})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar ${flags} ${archive} --format=${format}
            "--mtime=${date} 00:00:00 UTC" --files-from=${stage}/${folder}.files
    WORKING_DIRECTORY ${stage}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "release: could not write ${archive}")
  endif()
endfunction()

# locmex/: help, texts, every platform's modules in their build folder's layout, sources.
set(top ${stage}/locmex)
put_help(${top})
put(${source_dir}/LICENSE ${top}/LICENSE)
put(${source_dir}/NEWS ${top}/NEWS)
put(${source_dir}/package/INSTALL.txt ${top}/INSTALL.txt)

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

file(GLOB_RECURSE files RELATIVE ${top} ${top}/*)
list(SORT files)
set(sums "")
foreach(file ${files})
  file(SHA256 ${top}/${file} hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${top}/SHA256SUMS "${sums}")
make_archive(${release_dir}/locmex-${version}.zip locmex cf zip)

# The Octave package: pkg compiles src/ with its Makefile and installs inst/.
set(pkg ${stage}/locmex-${version})
put(${generated}/DESCRIPTION ${pkg}/DESCRIPTION)
put(${source_dir}/package/INDEX ${pkg}/INDEX)
put(${source_dir}/package/post_install.m ${pkg}/post_install.m)
put(${source_dir}/LICENSE ${pkg}/COPYING)
put(${source_dir}/NEWS ${pkg}/NEWS)
put_help(${pkg}/inst locmex_build.m)
put(${generated}/Makefile ${pkg}/src/Makefile)
foreach(file ${package_sources})
  put(${source_dir}/${file} ${pkg}/src/${file})
endforeach()
make_archive(${release_dir}/locmex-${version}.tar.gz locmex-${version} czf gnutar)

list(JOIN included ", " included)
message(STATUS "release: ${release_dir}/locmex-${version}.zip (${included})")
message(STATUS "release: ${release_dir}/locmex-${version}.tar.gz (GNU Octave package)")
if(missing)
  list(JOIN missing ", " missing)
  message(WARNING "release: partial, without the ${missing} modules; the release check refuses it")
endif()
