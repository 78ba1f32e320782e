# The Debian package, made by CPack's DEB generator from the bundle this build
# folder holds (`make package` builds a Release one in a folder of its own):
#   /opt/Veltrin.app                      the bundle, where the installer puts it too,
#                                         with the marker that makes it a system install
#   /usr/bin/veltrin                      a link to its program
#   /usr/share/applications/<id>.desktop  the launcher entry and handler of the URL scheme
#   /usr/share/icons/hicolor/…/apps       the icons
#   /usr/share/doc/veltrin, /usr/share/man/man1/veltrin.1.gz, /usr/share/lintian/overrides/veltrin
# It lists as its own only the folders it brings (/opt/Veltrin.app and below,
# /usr/share/doc/veltrin, and the folders of the desktop entry and the icons,
# which other packages may list too), never /opt, /usr, /usr/bin or
# /usr/share (repack-deb.sh). Its one maintainer script, the preinst, makes
# /opt where it is missing (dpkg makes no folder the package does not list).
# The desktop's and the icon theme's caches are refreshed by the triggers of
# desktop-file-utils and hicolor-icon-theme, and removing or purging the
# package takes away exactly these files and folders, never /opt, a user's
# settings, takes or keyring entries.

set(VELTRIN_PACKAGE_FILES "${CMAKE_BINARY_DIR}/package")
set(bundle "opt/Veltrin.app")
# Whatever the umask of the machine that builds it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS Veltrin veltrin-keeper RUNTIME DESTINATION "${bundle}/Contents/bin")
# CPack's strip keeps the compiler's notes: .comment goes too, as Debian's
# own packages strip it (the GNU build id, a note of another name, stays).
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  foreach(program Veltrin veltrin-keeper)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${bundle}/Contents/bin/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()")
install(FILES "${VELTRIN_BUNDLE_DIR}/Contents/Info.plist" DESTINATION "${bundle}/Contents")
install(DIRECTORY "${VELTRIN_BUNDLE_DIR}/Contents/Resources" DESTINATION "${bundle}/Contents")
install(FILES "${PROJECT_SOURCE_DIR}/resources/package-manager" DESTINATION "${bundle}/Contents/Resources")

# Absolute, as Debian's policy asks of a link from one top folder into another.
file(MAKE_DIRECTORY "${VELTRIN_PACKAGE_FILES}")
file(CREATE_LINK "/${bundle}/Contents/bin/Veltrin" "${VELTRIN_PACKAGE_FILES}/veltrin" SYMBOLIC)
install(FILES "${VELTRIN_PACKAGE_FILES}/veltrin" DESTINATION usr/bin)

configure_file("${PROJECT_SOURCE_DIR}/resources/app.veltrin.desktop.in"
  "${VELTRIN_PACKAGE_FILES}/${VELTRIN_BUNDLE_ID}.desktop" @ONLY)
install(FILES "${VELTRIN_PACKAGE_FILES}/${VELTRIN_BUNDLE_ID}.desktop" DESTINATION usr/share/applications)
set(icons "${VELTRIN_BUNDLE_DIR}/Contents/Resources/icons")
foreach(size 48 128 256)
  install(FILES "${icons}/${size}.png" DESTINATION "usr/share/icons/hicolor/${size}x${size}/apps"
    RENAME "${VELTRIN_BUNDLE_ID}.png")
endforeach()
install(FILES "${icons}/scalable.svg" DESTINATION usr/share/icons/hicolor/scalable/apps
  RENAME "${VELTRIN_BUNDLE_ID}.svg")

set(VELTRIN_PACKAGE_MAINTAINER "Veltrin <${VELTRIN_SUPPORT_ADDRESS}>")
# Dated by the sources, not by the configure: SOURCE_DATE_EPOCH, else the
# last commit; only sources outside git get the time of the configure.
include("${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake")
veltrin_source_date(source_date "${PROJECT_SOURCE_DIR}")
if(source_date STREQUAL "")
  message(STATUS "Neither SOURCE_DATE_EPOCH nor a git commit dates the sources: the package's changelog has today's date")
endif()
veltrin_format_date(VELTRIN_PACKAGE_DATE "${source_date}" "%a, %d %b %Y %H:%M:%S +0000")
veltrin_format_date(VELTRIN_PACKAGE_YEAR "${source_date}" "%Y")
configure_file("${PROJECT_SOURCE_DIR}/resources/changelog.in" "${VELTRIN_PACKAGE_FILES}/changelog" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/resources/copyright.in" "${VELTRIN_PACKAGE_FILES}/copyright" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/resources/veltrin.1" "${VELTRIN_PACKAGE_FILES}/veltrin.1" COPYONLY)
# Compressed as Debian's policy asks: at most, and with no time stamp.
foreach(file changelog veltrin.1)
  execute_process(COMMAND gzip -9nc INPUT_FILE "${VELTRIN_PACKAGE_FILES}/${file}"
    OUTPUT_FILE "${VELTRIN_PACKAGE_FILES}/${file}.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES "${VELTRIN_PACKAGE_FILES}/changelog.gz" "${VELTRIN_PACKAGE_FILES}/copyright"
  DESTINATION usr/share/doc/veltrin)
install(FILES "${VELTRIN_PACKAGE_FILES}/veltrin.1.gz" DESTINATION usr/share/man/man1)
install(FILES "${PROJECT_SOURCE_DIR}/resources/lintian-overrides" DESTINATION usr/share/lintian/overrides
  RENAME veltrin)

# What running needs beyond the libraries dpkg-shlibdeps finds: one list with scripts/deps.
file(STRINGS "${PROJECT_SOURCE_DIR}/scripts/runtime-packages" lines)
set(running)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" names "${line}")
  list(APPEND running ${names})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/scripts/runtime-packages")
list(JOIN running ", " VELTRIN_RUNTIME_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrin)
# The bundle's own version (its Info.plist's CFBundleShortVersionString).
set(CPACK_PACKAGE_VERSION "${VELTRIN_SHORT_VERSION}")
set(CPACK_PACKAGE_VENDOR Veltrin)
set(CPACK_PACKAGE_CONTACT "${VELTRIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dictation with your voice, recognised on this computer")
set(CPACK_PACKAGE_DESCRIPTION "Veltrin lives in the desktop's tray. Hold its shortcut and speak, or only
mouth the words to the camera: when you let go, the words are recognised on
this computer, cleaned up and pasted into the application in front. Every
take is kept on this computer.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELTRIN_WEBSITE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VELTRIN_RUNTIME_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/resources/preinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The folders it lists as its own and its Installed-Size: see repack-deb.sh.
set(CPACK_VELTRIN_REPACK "${CMAKE_CURRENT_LIST_DIR}/repack-deb.sh")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageRepack.cmake")
include(CPack)
