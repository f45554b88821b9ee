# Two Debian packages, one per install component, each with a -dbgsym
# package of its debugging symbols (its binaries are stripped):
#   tarn            the uploader and the agent, their helpers, the engine and
#                   core libraries (private), and the users' command lines
#   tarn-dev-tools  the service stand-in and the delivery encrypting tool
set(TARN_PACKAGES tarn tarn-dev-tools)

# An install rule that names a component no package carries would drop its
# files from the packages without a word.
get_cmake_property(TARN_INSTALL_COMPONENTS COMPONENTS)
foreach(component IN LISTS TARN_INSTALL_COMPONENTS)
    if(NOT component IN_LIST TARN_PACKAGES)
        message(FATAL_ERROR "The install component \"${component}\" is in no package: use one of ${TARN_PACKAGES}")
    endif()
endforeach()

# Each package's copyright file (machine-readable) and its compressed
# changelog; gzip -n keeps no name or time stamp, so the file is the same
# from every build.
find_program(TARN_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND ${TARN_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the Debian changelog")
add_custom_target(tarn-package-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
foreach(package IN LISTS TARN_PACKAGES)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/ManualPages.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VENDOR "Fenwhist")
set(CPACK_PACKAGE_CONTACT "Tarn developers <tarn-dev@fenwhist.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TARN_PACKAGES})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The changelog's version: the packages carry a Debian revision of their own.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/core ${PROJECT_BINARY_DIR}/qa_analysis)
# Stripped binaries (CPack strips what it has split): their symbols go into
# tarn-dbgsym and tarn-dev-tools-dbgsym, found by build ID.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/MendDebugPackages.cmake)
# Folders owned by the packages are made 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_TARN_PACKAGE_NAME tarn)
set(CPACK_DEBIAN_TARN_PACKAGE_SECTION video)
# The first line is the synopsis, the rest the extended description.
set(CPACK_DEBIAN_TARN_DESCRIPTION "media delivery client suite for broadcast and music
Tarn sends and receives media assets through the Tarn media delivery service
for the broadcast and music trade.
.
TarnUpload catalogues audio and video files, hashes and probes them, runs the
broadcast quality tests on video, takes their metadata and uploads them. Tarn
App, a tray program, signs the user in, polls for the deliveries released to
the station, downloads, verifies, decrypts and tags them and files them into
the user's folders.
.
The quality engine judges gamut, chroma, levels, ITU-R BS.1770 loudness,
phase, mono, field order, pulldown, frame rate, tearing and transitions. The
command lines tarn-upload, tarn-receive and qatester do the same work without
a window.")
# Run or loaded, not linked: the media probe, the session bus, the
# preview's GStreamer elements and Qt's SVG plugins for the icons; and a
# Secret Service for the agent's stored sign-in (any provider will do).
set(CPACK_DEBIAN_TARN_PACKAGE_DEPENDS
    "mediainfo, dbus, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, libqt6svg6")
set(CPACK_DEBIAN_TARN_PACKAGE_RECOMMENDS "gnome-keyring")

set(CPACK_DEBIAN_TARN-DEV-TOOLS_PACKAGE_NAME tarn-dev-tools)
set(CPACK_DEBIAN_TARN-DEV-TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TARN-DEV-TOOLS_DESCRIPTION "developer tools of the Tarn media delivery suite
A local stand-in for the Tarn media delivery service, tarn-devserver, with its
web services and login page, the socket upload and download servers, sample
users and deliveries, and switches that make it fail on purpose; and
tarnencrypt, which encrypts a file as the service encrypts a delivery.
.
They serve to try the Tarn programs and to test them on one machine; they are
not needed to use the service.")
# The stand-in links the suite's own library.
set(CPACK_DEBIAN_TARN-DEV-TOOLS_PACKAGE_DEPENDS "tarn (= ${PROJECT_VERSION}-1)")

include(CPack)
