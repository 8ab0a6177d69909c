# SPDX-License-Identifier: MIT
# cmake -DDBBUILD=... -DSAMPLE=data/sample -DOUT=folder -DLOG=file -P build-db.cmake:
# the team's sample station list built into the database folder that is
# installed; the builder's report goes to LOG.
execute_process(
  COMMAND "${DBBUILD}" --fm-pipe "${SAMPLE}/fm-stations.txt" --tv-pipe "${SAMPLE}/tv-stations.txt"
          --patterns "${SAMPLE}/patterns.txt" --comments "${SAMPLE}/comments.txt" -o "${OUT}"
  OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}.err" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(READ "${LOG}.err" errors)
  message(FATAL_ERROR "veltrano-dbbuild failed (${rc}):\n${errors}")
endif()
