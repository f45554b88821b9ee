# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): brings
# each -dbgsym package CPack's DEB generator made to the form dh_strip gives
# one. Its md5sums name the files from the package's root (CPack writes the
# paths of its staging folder there), and its documentation folder is a link
# to that of the package whose symbols it carries, where the copyright and
# the changelog are.
cmake_minimum_required(VERSION 3.25)
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    set(root "${CPACK_TOPLEVEL_DIRECTORY}/mended-dbgsym")
    file(REMOVE_RECURSE "${root}")
    execute_process(COMMAND ${DPKG_DEB} --raw-extract "${package}" "${root}" COMMAND_ERROR_IS_FATAL ANY)

    file(STRINGS "${root}/DEBIAN/md5sums" sums)
    set(mended "")
    foreach(line IN LISTS sums)
        string(REGEX REPLACE "^([0-9a-f]+)  .*/(usr/lib/debug/.*)$" "\\1  \\2" line "${line}")
        string(APPEND mended "${line}\n")
    endforeach()
    file(WRITE "${root}/DEBIAN/md5sums" "${mended}")

    file(STRINGS "${root}/DEBIAN/control" name REGEX "^Package: ")
    string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" carried "${name}")
    file(MAKE_DIRECTORY "${root}/usr/share/doc")
    file(CREATE_LINK "${carried}" "${root}/usr/share/doc/${carried}-dbgsym" SYMBOLIC)

    execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build "${root}" "${package}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${root}")
endforeach()
