# Installation and the Debian package: the program, its desktop entry, icons, MIME type and
# AppStream metadata, the USB lister library beside it, the udev rule for ST-Link probes, the manual
# page, and the package's copyright file and changelog.
include(GNUInstallDirs)

set(TARNWICK_APP_ID io.github.tarnwick.tarnwick)
# TARNWICK_PRIVATE_LIBDIR (set at the top) holds the USB lister library and the update
# helper: outside the linker's search path, so installing needs no ldconfig.

# The program loads the USB lister library by name; the run path lets that find the
# installed copy without writing one beside the executable.
set_target_properties(Tarnwick PROPERTIES INSTALL_RPATH "$ORIGIN/../${TARNWICK_PRIVATE_LIBDIR}")
install(TARGETS Tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET wdi)
  install(TARGETS wdi LIBRARY DESTINATION ${TARNWICK_PRIVATE_LIBDIR} NAMELINK_SKIP)
endif()
install(TARGETS tarnwick-update-helper RUNTIME DESTINATION ${TARNWICK_PRIVATE_LIBDIR})

set(_linux ${CMAKE_SOURCE_DIR}/resources/linux)
set(_gen ${CMAKE_BINARY_DIR}/packaging)
install(FILES ${_linux}/${TARNWICK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_linux}/tarnwick.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TARNWICK_APP_ID}.svg)
install(FILES ${_linux}/${TARNWICK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The Intel HEX type the desktop entry opens (shared-mime-info has none); the package
# manager's trigger rebuilds the MIME database.
install(FILES ${_linux}/${TARNWICK_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
file(GLOB _udev_rules ${_linux}/*.rules)
if(_udev_rules)
  # udev reads /usr/lib/udev/rules.d whatever the install prefix's lib folder is called.
  install(FILES ${_udev_rules} DESTINATION lib/udev/rules.d)
endif()

# The icon at the usual sizes, drawn from the SVG at build time (librsvg's rsvg-convert).
set(TARNWICK_ICON_SIZES 16 22 24 32 48 64 128 256)
find_program(TARNWICK_RSVG_CONVERT rsvg-convert)
set(_packaging_outputs)
if(TARNWICK_RSVG_CONVERT)
  foreach(size IN LISTS TARNWICK_ICON_SIZES)
    set(png ${_gen}/icons/${size}x${size}/${TARNWICK_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}/icons/${size}x${size}
      COMMAND ${TARNWICK_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${_linux}/tarnwick.svg
      DEPENDS ${_linux}/tarnwick.svg
      COMMENT "Drawing the ${size}x${size} icon" VERBATIM)
    list(APPEND _packaging_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: only the scalable icon is installed")
endif()

# The Debian source version of the package that installed `path`, for the copyright file.
function(tarnwick_deb_version path out)
  set(version "unknown (not installed from a Debian package)")
  execute_process(COMMAND dpkg-query -S ${path} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed AND owner MATCHES "^([^:, ]+)[:,]")
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${CMAKE_MATCH_1}
                    OUTPUT_VARIABLE v RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND v)
      set(version ${v})
    endif()
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
tarnwick_deb_version("${TARNWICK_PACK_OPENOCD}" TARNWICK_OPENOCD_DEB_VERSION)
tarnwick_deb_version("${TARNWICK_PACK_ARM_SIZE}" TARNWICK_BINUTILS_DEB_VERSION)
configure_file(${_linux}/copyright.in ${_gen}/copyright @ONLY)
configure_file(${_linux}/Tarnwick.1.in ${_gen}/Tarnwick.1 @ONLY)

# The manual page and the changelog compressed as Debian wants them (gzip -9, no name or
# time stamp inside).
find_program(TARNWICK_GZIP gzip REQUIRED)
foreach(pair IN ITEMS "Tarnwick.1|${_gen}/Tarnwick.1" "changelog|${_linux}/changelog")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  add_custom_command(OUTPUT ${_gen}/gz/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${_gen}/gz/${name}
    COMMAND ${TARNWICK_GZIP} -9 -n -f ${_gen}/gz/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}" VERBATIM)
  list(APPEND _packaging_outputs ${_gen}/gz/${name}.gz)
endforeach()
add_custom_target(tarnwick_packaging_files ALL DEPENDS ${_packaging_outputs})

set(_doc ${CMAKE_INSTALL_DATADIR}/doc/tarnwick)
install(FILES ${_gen}/copyright DESTINATION ${_doc})
install(FILES ${_gen}/gz/changelog.gz DESTINATION ${_doc})
install(FILES ${_gen}/gz/Tarnwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "Tarnwick developers <tarnwick@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Write firmware into STM32 microcontrollers")
# The long description: lines of at most 80 characters, paragraphs apart by an empty line.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tarnwick uploads firmware into STM32 microcontrollers through an ST-Link"
  "probe (SWD) or the chip's UART bootloader, and shows what the programmer"
  "does in a condensed, coloured log with its progress bar redrawn in place."
  ""
  "Started by STM32CubeIDE after a build, it checks that the connected chip is"
  "the one the project targets, shows Flash and RAM use, uploads the firmware,"
  "starts the chip and closes itself. Started alone, it is a manual programmer"
  "for .hex, .bin and .elf files."
  ""
  "Without STMicroelectronics' own programmer tool it uses stm32flash and"
  "stlink-tools.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tarnwick.github.io/)
# Libraries the program links (Qt 6, libzip, zlib, libudev, libsodium) come from
# dpkg-shlibdeps; the programs it drives and the fonts it draws with are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libzip4 is loaded at run time (at the first unpacking), so the shared-library scan misses it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libzip4, openocd, stm32flash, stlink-tools, fonts-dejavu-core, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "binutils-arm-none-eabi")
set(CPACK_STRIP_FILES ON)
include(CPack)
