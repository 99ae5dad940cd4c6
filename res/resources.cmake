# Compiles res/quillet.rc (and what it includes) with tools/rc into C++ that registers the
# library's resources as module "quillet", and gives that object to every program that links
# quillet_core (the library, the tests, the benchmarks). A script error stops the build with the
# file and line. Included from dll/CMakeLists.txt.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/rc ${CMAKE_BINARY_DIR}/tools/rc)

set(QUILLET_RC_SCRIPT ${CMAKE_SOURCE_DIR}/res/quillet.rc)
file(GLOB_RECURSE QUILLET_RES_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/res/*.rc ${CMAKE_SOURCE_DIR}/res/*.h ${CMAKE_SOURCE_DIR}/res/*.dlg
  ${CMAKE_SOURCE_DIR}/res/bitmaps/* ${CMAKE_SOURCE_DIR}/platform/include/pm/*.h)
set(QUILLET_RES_CPP ${CMAKE_BINARY_DIR}/res/quillet_res.cpp)
add_custom_command(OUTPUT ${QUILLET_RES_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/res
  COMMAND quillet_rc -I ${CMAKE_SOURCE_DIR}/res -I ${CMAKE_SOURCE_DIR}/platform/include
          --module quillet -o ${QUILLET_RES_CPP} ${QUILLET_RC_SCRIPT}
  DEPENDS quillet_rc ${QUILLET_RES_INPUTS}
  COMMENT "Compiling the resource scripts"
  VERBATIM)
add_library(quillet_resources OBJECT ${QUILLET_RES_CPP})
target_link_libraries(quillet_resources PRIVATE platform)
target_sources(quillet_core INTERFACE $<TARGET_OBJECTS:quillet_resources>)
# The shared library links quillet_core as a whole archive, which does not carry the interface
# sources along: give it the object directly.
if(TARGET quillet)
  target_sources(quillet PRIVATE $<TARGET_OBJECTS:quillet_resources>)
endif()
