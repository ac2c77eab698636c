# Installation and the Debian package: the program, its desktop entry, icon and AppStream
# metadata, the USB lister library beside it, and the udev rule for ST-Link probes.
include(GNUInstallDirs)

set(TARNWICK_APP_ID io.github.tarnwick.Tarnwick)
set(TARNWICK_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tarnwick)

# The program loads the USB lister library by name; the run path lets that find the
# installed copy without writing one beside the executable.
set_target_properties(Tarnwick PROPERTIES INSTALL_RPATH "$ORIGIN/../${TARNWICK_PRIVATE_LIBDIR}")
install(TARGETS Tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET wdi)
  install(TARGETS wdi LIBRARY DESTINATION ${TARNWICK_PRIVATE_LIBDIR} NAMELINK_SKIP)
endif()

set(_linux ${CMAKE_SOURCE_DIR}/resources/linux)
install(FILES ${_linux}/${TARNWICK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_linux}/tarnwick.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TARNWICK_APP_ID}.svg)
install(FILES ${_linux}/${TARNWICK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
file(GLOB _udev_rules ${_linux}/*.rules)
if(_udev_rules)
  # udev reads /usr/lib/udev/rules.d whatever the install prefix's lib folder is called.
  install(FILES ${_udev_rules} DESTINATION lib/udev/rules.d)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "Tarnwick developers <tarnwick@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Write firmware into STM32 microcontrollers")
set(CPACK_PACKAGE_DESCRIPTION
    "Uploads firmware into STM32 microcontrollers through an ST-Link probe (SWD) or the\nchip's UART bootloader, started by STM32CubeIDE after a build or as a manual programmer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tarnwick.github.io/)
# Libraries the program links (Qt 6, libzip, zlib, libudev, libsodium) come from
# dpkg-shlibdeps; the programs it drives and the fonts it draws with are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openocd, stm32flash, stlink-tools, fonts-dejavu-core, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "binutils-arm-none-eabi")
set(CPACK_STRIP_FILES ON)
include(CPack)
