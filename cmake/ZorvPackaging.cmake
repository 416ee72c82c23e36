# What `cmake --install` puts where, and the Debian package CPack makes of it.
#
# The programs look for the unit's firmware and DSP images (and ZORV.CFG) in the folder of
# their own executable, so programs and images share one folder, lib/zorvusb; bin/ holds
# relative links to the programs, which the kernel resolves before the programs ask where
# they are.

include(GNUInstallDirs)

set(ZORV_PROGRAM_DIR lib/zorvusb)
set(ZORV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/zorvusb)

install(TARGETS zorv RUNTIME DESTINATION ${ZORV_PROGRAM_DIR})
set(ZORV_PROGRAMS zorv)
if(TARGET zorvusb)
  install(TARGETS zorvusb RUNTIME DESTINATION ${ZORV_PROGRAM_DIR})
  list(APPEND ZORV_PROGRAMS zorvusb)
endif()

# The images the build writes beside the programs (see src/sim).
set(ZORV_IMAGE_DIR ${PROJECT_BINARY_DIR}/src/app)
install(FILES ${ZORV_IMAGE_DIR}/Zorvusb_FW.hex ${ZORV_IMAGE_DIR}/MasterScopeV1.ldr ${ZORV_IMAGE_DIR}/SlaveScopeV1.ldr
              ${ZORV_IMAGE_DIR}/MasterScopeV2.ldr ${ZORV_IMAGE_DIR}/SlaveScopeV2.ldr
        DESTINATION ${ZORV_PROGRAM_DIR})

set(link_dir ${PROJECT_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${link_dir})
foreach(program IN LISTS ZORV_PROGRAMS)
  file(CREATE_LINK ../${ZORV_PROGRAM_DIR}/${program} ${link_dir}/${program} SYMBOLIC)
  install(FILES ${link_dir}/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# The udev rule takes the unit's ids from the header the program opens it with, so the
# two cannot drift apart.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/hardware/usb_library.h id_lines REGEX "Unit(Vendor|Product)Id = 0x")
string(REGEX MATCH "UnitVendorId = 0x([0-9A-Fa-f]+)" found "${id_lines}")
string(TOLOWER "${CMAKE_MATCH_1}" ZORV_USB_VENDOR)
string(REGEX MATCH "UnitProductId = 0x([0-9A-Fa-f]+)" found "${id_lines}")
string(TOLOWER "${CMAKE_MATCH_1}" ZORV_USB_PRODUCT)
if(NOT ZORV_USB_VENDOR MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$" OR
   NOT ZORV_USB_PRODUCT MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  message(FATAL_ERROR "The unit's USB ids in src/hardware/usb_library.h are not four hex digits each")
endif()
# The rule's file name and group are the ones the USB backend names when it may not open
# the unit.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/hardware/libusb_library.h rule_lines REGEX "k(UdevRuleName|UnitGroup) = \"")
string(REGEX MATCH "kUdevRuleName = \"([^\"]+)\"" found "${rule_lines}")
set(ZORV_UDEV_RULE "${CMAKE_MATCH_1}")
string(REGEX MATCH "kUnitGroup = \"([^\"]+)\"" found "${rule_lines}")
set(ZORV_UNIT_GROUP "${CMAKE_MATCH_1}")
if(NOT ZORV_UDEV_RULE MATCHES "^[0-9][0-9]-[a-z0-9-]+\\.rules$" OR NOT ZORV_UNIT_GROUP MATCHES "^[a-z][a-z0-9-]*$")
  message(FATAL_ERROR "The udev rule name or group in src/hardware/libusb_library.h cannot be read")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/zorvusb.rules.in ${PROJECT_BINARY_DIR}/packaging/${ZORV_UDEV_RULE} @ONLY)
# udev reads lib/udev/rules.d below /usr as well as the classic /lib (one folder on a
# merged-/usr system).
install(FILES ${PROJECT_BINARY_DIR}/packaging/${ZORV_UDEV_RULE} DESTINATION lib/udev/rules.d)

if(TARGET zorvusb)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zorvusb.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zorvusb.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # D-Bus starts the program by its full path, which is known only when installing (a
  # --prefix given to cmake --install, or the package's /usr).
  install(CODE "
    set(zorv_service \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services/org.quarn.ZorvUSB.service\")
    set(ZORV_INSTALLED_ZORVUSB \"\${CMAKE_INSTALL_PREFIX}/${ZORV_PROGRAM_DIR}/zorvusb\")
    file(READ \"${PROJECT_SOURCE_DIR}/packaging/org.quarn.ZorvUSB.service.in\" zorv_text)
    string(CONFIGURE \"\${zorv_text}\" zorv_text @ONLY)
    message(STATUS \"Installing: \${zorv_service}\")
    file(WRITE \"\${zorv_service}\" \"\${zorv_text}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zorv_service}\")
  ")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${ZORV_DOC_DIR})
# The help pages live with the program, which opens them from its own folder.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${ZORV_DOC_DIR}/docs PATTERN help EXCLUDE)
if(TARGET zorvusb)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/help/ DESTINATION ${ZORV_PROGRAM_DIR}/help)
endif()

# ---- the Debian package ------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvusb)
set(CPACK_PACKAGE_VENDOR "Quarn")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Multi-channel electrophysiology recording from a USB acquisition unit")
set(CPACK_PACKAGE_DESCRIPTION
    "zorvusb shows and records tetrode and field-potential signals from the USB acquisition unit (or a simulated one); zorv converts, exports and checks recordings without a window.")
set(CPACK_PACKAGE_CONTACT "zorvUSB developers <zorvusb@localhost>")
# The package installs below /usr whatever prefix the build was configured with. Install
# rules that name the prefix (the D-Bus file) need the real /usr while staging, not the
# staging folder, hence DESTDIR.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
include(CPack)
