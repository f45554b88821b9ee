cmake_minimum_required(VERSION 3.25)
# Checks one desktop entry: desktop-file-validate accepts it, and every media
# type it claims (MimeType) is one the uploader catalogues as audio or video,
# never text, a picture, PDF or an office document, which other programs
# open better (a program that claims a type may become its default).
string(REPLACE "," ";" CATALOGUED "${CATALOGUED}")
execute_process(COMMAND desktop-file-validate "${ENTRY}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate refuses ${ENTRY} (${status}):\n${out}${err}")
endif()

file(STRINGS "${ENTRY}" lines REGEX "^MimeType=")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^MimeType=" "" types "${line}")
    foreach(type IN LISTS types)
        if(type STREQUAL "")
            continue()
        endif()
        if(NOT type MATCHES "^(audio|video)/" AND NOT type STREQUAL "application/mxf")
            message(FATAL_ERROR "${ENTRY} claims ${type}, which the uploader does not catalogue as media")
        endif()
        if(NOT type IN_LIST CATALOGUED)
            message(FATAL_ERROR "${ENTRY} claims ${type}, not among the catalogued types: ${CATALOGUED}")
        endif()
    endforeach()
endforeach()
