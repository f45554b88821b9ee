# A manual page for every program the packages put in /usr/bin, made from
# its --help by help2man (Debian's help2man package), compressed as Debian
# keeps them. Without help2man the packages carry none (lintian warns).
find_program(TARN_HELP2MAN help2man)
if(NOT TARN_HELP2MAN)
    message(STATUS "help2man not found: the packages carry no manual pages")
    return()
endif()
# The date on the pages: the changelog's, so that every build makes the same.
set(TARN_MANUAL_DATE_EPOCH 1798945200)
set(TARN_MANUAL_PAGES
    "TarnApp|tarn|the Tarn media delivery agent in the desktop's tray"
    "TarnUpload|tarn|the Tarn uploader: catalogue, check and upload media files"
    "tarn-upload|tarn|upload media files to the Tarn service without a window"
    "tarn-receive|tarn|receive the deliveries of the Tarn service without a window"
    "qatester|tarn|run the broadcast quality tests of the Tarn QA engine on a media file"
    "tarndecrypt|tarn|decrypt one Tarn delivery"
    "tarn-devserver|tarn-dev-tools|a local stand-in for the Tarn service"
    "tarnencrypt|tarn-dev-tools|encrypt a file as the Tarn service encrypts a delivery")
set(pages "")
foreach(entry IN LISTS TARN_MANUAL_PAGES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 program)
    list(GET fields 1 package)
    list(GET fields 2 name)
    set(page ${PROJECT_BINARY_DIR}/packaging/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/man
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TARN_MANUAL_DATE_EPOCH} QT_QPA_PLATFORM=offscreen
            ${TARN_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION} "--name=${name}"
            --output=${page} $<TARGET_FILE:${program}>
        COMMAND ${TARN_GZIP} -9nf ${page}
        DEPENDS ${program}
        COMMENT "Writing the manual page of ${program}"
        VERBATIM)
    list(APPEND pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${package})
endforeach()
add_custom_target(tarn-manual-pages ALL DEPENDS ${pages})
