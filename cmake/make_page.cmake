# Makes one reference page: run as
#   cmake -DPYTHON=<python with markdown> -DSOURCE=<docs/name.md> -DOUTPUT=<html> -P make_page.cmake
# Debian's python3-markdown turns the Markdown into HTML; the links between pages, which
# name the .md sources so that they work on a repository page, then name the .html pages.
execute_process(COMMAND ${PYTHON} -m markdown -x extra -x toc -e utf-8 ${SOURCE}
                OUTPUT_VARIABLE body ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed OR errors)
  message(FATAL_ERROR "${SOURCE}: python3 -m markdown failed: ${errors}")
endif()
string(REGEX REPLACE "href=\"([A-Za-z0-9_]+)\\.md(#[^\"]*|)\"" "href=\"\\1.html\\2\"" body "${body}")
if(NOT body MATCHES "<h1[^>]*>([^<]+)</h1>")
  message(FATAL_ERROR "${SOURCE}: a page starts with its title, '# <name>'")
endif()
set(title "${CMAKE_MATCH_1}")
get_filename_component(name ${SOURCE} NAME_WE)
set(nav "")
if(NOT name STREQUAL "locmex")
  set(nav "<p class=\"nav\"><a href=\"locmex.html\">locmex</a> &rsaquo; ${title}</p>\n")
endif()
file(WRITE ${OUTPUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title} (locmex)</title>
<style>
body { font-family: sans-serif; max-width: 52em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }
code, pre { font-family: monospace; } pre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; }
table { border-collapse: collapse; } th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
.nav { font-size: smaller; }
</style>
</head>
<body>
${nav}${body}
</body>
</html>
")
