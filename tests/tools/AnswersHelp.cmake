cmake_minimum_required(VERSION 3.25)
# Runs PROGRAM with --help as a user would, without a display: it must print
# its usage on standard output, write nothing on standard error and end with
# status 0, without starting anything else.
execute_process(COMMAND "${PROGRAM}" --help
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} --help ended with ${status}\nout: ${out}\nerr: ${err}")
endif()
if(NOT out MATCHES "^Usage: ")
    message(FATAL_ERROR "${PROGRAM} --help printed no usage first on standard output:\n${out}")
endif()
if(NOT err STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help wrote on standard error:\n${err}")
endif()
