# Packing the program's embedded files at build time.
#
# The tool archives are made from the files named below, packed into the store with
# tarnwick_pack, and the store is linked into the Tarnwick executable. Some packed files are
# built by targets of other folders, so the packing is set up once every folder is read.

set(TARNWICK_VENDOR_PROGRAMMER_DIR "" CACHE PATH
  "The vendor programmer's bin folder (holding STM32_Programmer_CLI); packed with its lib folder")
option(TARNWICK_PACK_SIMULATED_PROGRAMMER
  "Demo and test builds only: pack the simulated programmer as tools/bin/STM32_Programmer_CLI" OFF)

find_program(TARNWICK_PACK_ARM_SIZE arm-none-eabi-size REQUIRED)
find_program(TARNWICK_PACK_OPENOCD openocd REQUIRED)
get_filename_component(_openocd_prefix ${TARNWICK_PACK_OPENOCD} DIRECTORY)
get_filename_component(_openocd_prefix ${_openocd_prefix} DIRECTORY)
set(TARNWICK_PACK_OPENOCD_SCRIPTS ${_openocd_prefix}/share/openocd/scripts CACHE PATH
  "OpenOCD's script folder, packed as OpenOCD/scripts")

set(TARNWICK_PACK_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR} CACHE INTERNAL "")

function(tarnwick_pack_store)
  set(out ${CMAKE_BINARY_DIR}/store)
  set(res ${CMAKE_SOURCE_DIR}/resources)

  # tarnwick_tools.zip: the size tool and the programmer under tools/.
  set(tools_specs tools/bin/arm-none-eabi-size=${TARNWICK_PACK_ARM_SIZE})
  set(tools_deps ${TARNWICK_PACK_ARM_SIZE})
  set(programmer "")
  if(TARGET stm32_open_programmer)
    list(APPEND tools_specs tools/bin/stm32_open_programmer=$<TARGET_FILE:stm32_open_programmer>)
    list(APPEND tools_deps stm32_open_programmer)
    set(programmer stm32_open_programmer)
  endif()
  if(TARNWICK_VENDOR_PROGRAMMER_DIR)
    set(vbin ${TARNWICK_VENDOR_PROGRAMMER_DIR})
    if(NOT EXISTS ${vbin}/STM32_Programmer_CLI)
      message(FATAL_ERROR "TARNWICK_VENDOR_PROGRAMMER_DIR: no STM32_Programmer_CLI in ${vbin}")
    endif()
    get_filename_component(vlib ${vbin}/../lib ABSOLUTE)
    list(APPEND tools_specs tools/bin=${vbin})
    file(GLOB_RECURSE vfiles ${vbin}/*)
    if(IS_DIRECTORY ${vlib})
      list(APPEND tools_specs tools/lib=${vlib})
      file(GLOB_RECURSE vlibfiles ${vlib}/*)
      list(APPEND vfiles ${vlibfiles})
    endif()
    list(APPEND tools_deps ${vfiles})
    set(programmer STM32_Programmer_CLI)
    message(STATUS "Packing the vendor programmer from ${vbin}")
  elseif(TARNWICK_PACK_SIMULATED_PROGRAMMER)
    if(NOT TARGET STM32_Programmer_CLI)
      message(FATAL_ERROR "TARNWICK_PACK_SIMULATED_PROGRAMMER: the simulated programmer is not built")
    endif()
    list(APPEND tools_specs tools/bin/STM32_Programmer_CLI=$<TARGET_FILE:STM32_Programmer_CLI>)
    list(APPEND tools_deps STM32_Programmer_CLI)
    set(programmer STM32_Programmer_CLI)
    message(STATUS "Demo/test build: the SIMULATED programmer is packed as STM32_Programmer_CLI")
  endif()
  if(programmer STREQUAL "")
    message(STATUS "No programmer is packed into tarnwick_tools.zip")
  endif()
  add_custom_command(OUTPUT ${out}/tarnwick_tools.zip
    COMMAND tarnwick_pack zip ${out}/tarnwick_tools.zip ${tools_specs}
    DEPENDS tarnwick_pack ${tools_deps}
    COMMENT "Packing tarnwick_tools.zip" VERBATIM)

  # OpenOCD.zip: Debian's openocd, its scripts and our recovery board script.
  set(board ${res}/openocd/VRD_STM32F413VTGx.cfg)
  file(GLOB_RECURSE scripts ${TARNWICK_PACK_OPENOCD_SCRIPTS}/*)
  add_custom_command(OUTPUT ${out}/OpenOCD.zip
    COMMAND tarnwick_pack zip ${out}/OpenOCD.zip
      OpenOCD/bin/openocd=${TARNWICK_PACK_OPENOCD}
      OpenOCD/scripts=${TARNWICK_PACK_OPENOCD_SCRIPTS}
      OpenOCD/scripts/board/VRD_STM32F413VTGx.cfg=${board}
    DEPENDS tarnwick_pack ${TARNWICK_PACK_OPENOCD} ${scripts} ${board}
    COMMENT "Packing OpenOCD.zip" VERBATIM)

  # The store, items in this order.
  set(items ${out}/tarnwick_tools.zip)
  if(EXISTS ${res}/TarnwickTOOL.launch)
    list(APPEND items ${res}/TarnwickTOOL.launch)
  endif()
  list(APPEND items ${out}/OpenOCD.zip)
  set(item_deps ${items})
  if(TARGET wdi)
    list(APPEND items $<TARGET_FILE:wdi>)
    list(APPEND item_deps wdi)
  endif()
  add_custom_command(OUTPUT ${out}/store.bin
    COMMAND tarnwick_pack store ${out}/store.bin ${items}
    DEPENDS tarnwick_pack ${item_deps}
    COMMENT "Packing the embedded store" VERBATIM)
  add_custom_target(tarnwick_store DEPENDS ${out}/store.bin)

  # The program, and the tests that need the program's own store (they add themselves to
  # the global property TARNWICK_STORE_USERS).
  get_property(users GLOBAL PROPERTY TARNWICK_STORE_USERS)
  set(blob ${TARNWICK_PACK_SOURCE_DIR}/platform/StoreBlob_linux.c)
  foreach(target IN ITEMS Tarnwick ${users})
    if(NOT TARGET ${target})
      continue()
    endif()
    target_sources(${target} PRIVATE ${blob})
    set_source_files_properties(${blob} TARGET_DIRECTORY ${target} PROPERTIES
      OBJECT_DEPENDS ${out}/store.bin
      COMPILE_DEFINITIONS "TARNWICK_STORE_FILE=\"${out}/store.bin\";TARNWICK_TOOLS_PROGRAMMER=\"${programmer}\"")
    add_dependencies(${target} tarnwick_store)
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tarnwick_pack_store)
