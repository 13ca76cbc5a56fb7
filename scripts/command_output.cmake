# Runs COMMAND and keeps what it prints in OUTPUT, whole or not at all:
#
#   cmake -DCOMMAND=PROGRAM -DOUTPUT=FILE -P command_output.cmake
#
# The build writes brimlock32.1 so, from the program that prints it.
execute_process(COMMAND ${COMMAND} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${COMMAND} failed: ${status}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
