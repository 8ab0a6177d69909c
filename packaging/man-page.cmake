# SPDX-License-Identifier: MIT
# cmake -DIN=page -DOUT=page.gz -DVERSION=1.2.3 -P man-page.cmake: a manual
# page with the release's version in its footer (the .TH line's source field,
# "veltrano-qarn VERSION"), compressed as Debian installs them (best
# compression, no name or time stamp inside).
file(READ "${IN}" page)
if(NOT page MATCHES "\n\\.TH [^\n]*\"veltrano-qarn[^\"\n]*\"")
  message(FATAL_ERROR "${IN}: no \"veltrano-qarn ...\" field in its .TH line")
endif()
string(REGEX REPLACE "(\n\\.TH [^\n]*\")veltrano-qarn[^\"\n]*\"" "\\1veltrano-qarn ${VERSION}\"" versioned "${page}")
set(staged "${OUT}.page")
file(WRITE "${staged}" "${versioned}")
execute_process(COMMAND gzip -9 -n -c "${staged}" OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE rc)
file(REMOVE "${staged}")
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "gzip of ${IN} failed: ${rc}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
