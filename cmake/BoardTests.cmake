# GoogleTest programs registered with ctest (included when the tests are built).
find_package(GTest REQUIRED)
include(GoogleTest)

# board_add_test(<name> SOURCES ... [LIBS ...] [UMOCKDEV] [RESOURCE_LOCK ...]
#                [TIMEOUT s] [ENVIRONMENT ...] [LABELS ...])
#
# Builds a GoogleTest program and registers each of its tests with ctest.
# UMOCKDEV runs the program (discovery included) inside umockdev's preload, so
# the real libudev, open, ioctl, poll and read meet emulated devices.
# RESOURCE_LOCK names shared resources (fixed ports) that tests must not use at
# the same time. LABELS are ctest labels for every test of the program:
# x11 (starts an Xvfb), slow (cases of several seconds); UMOCKDEV adds the
# label umockdev. `ctest -LE 'slow|x11|umockdev'` is the quick subset.
function(board_add_test name)
  cmake_parse_arguments(T "UMOCKDEV" "TIMEOUT"
                        "SOURCES;LIBS;RESOURCE_LOCK;ENVIRONMENT;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock
                                        GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  board_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  if(T_UMOCKDEV)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
      ${PROJECT_SOURCE_DIR}/testbed/run-in-umockdev)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${props})
  # Labels are a list, which the discovery's PROPERTIES cannot carry: a
  # script ctest reads after the discovered tests sets them.
  if(T_UMOCKDEV)
    list(APPEND T_LABELS umockdev)
  endif()
  if(T_LABELS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script}
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# board_add_real_daemon_test(<name> SOURCES ... [LIBS ...] [TIMEOUT s]
#                            [LABELS ...])
#
# A program that runs the real Tavio_Driver (RealDaemon) inside its umockdev
# testbed, on a private Xvfb: board_add_test with the daemon's fixture and
# the emulated devices linked, the x11 label, and the fixed UDP ports locked.
function(board_add_real_daemon_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  board_add_test(${name}
    SOURCES ${T_SOURCES}
    LIBS ${T_LIBS} board_testbed board_test_support_posix
         board_real_daemon
    LABELS x11 ${T_LABELS}
    UMOCKDEV
    RESOURCE_LOCK board_udp_ports
    ENVIRONMENT ${BOARD_UMOCKDEV_TEST_ENV}
    TIMEOUT ${T_TIMEOUT})
endfunction()
